function Run()
  local s = 0
  for i = 0, 9999999 do
    s = s + i * 3 - (s >> 2)
  end
  return s
end
