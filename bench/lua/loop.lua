function Run()
  local s = 0
  for i = 0, 9999999 do
    s = (s + i * 3 - (s >> 2)) & 0xFFFFFFFF
    if s >= 0x80000000 then s = s - 0x100000000 end
  end
  return s
end
