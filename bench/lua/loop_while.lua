-- The int arithmetic loop as a while loop.
function Run()
  local s = 0
  local i = 0
  while i < 10000000 do
    s = s + i * 3 - (s >> 2)
    i = i + 1
  end
  return s
end
