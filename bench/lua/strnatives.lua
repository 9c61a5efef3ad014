-- Text built piece by piece and looked at with the string functions.
function Run()
  local found, length = 0, 0
  for i = 0, 49999 do
    local name = "actor_" .. tostring(i)
    if string.find(name, "77", 1, true) then found = found + 1 end
    local head = string.sub(name, 1, 7)
    length = length + #head + #name
  end
  return found * 1000000 + length
end
