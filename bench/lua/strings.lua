function Run()
  local s = ""
  for i = 0, 19999 do
    s = s .. "ab"
  end
  return #s
end
