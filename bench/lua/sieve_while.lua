-- The sieve with while loops, its table filled with false first.
function Run()
  local n = 1000000
  local composite = NewArray(n)
  local i = 1
  while i <= n do
    composite[i] = false
    i = i + 1
  end
  local count = 0
  i = 2
  while i < n do
    if not composite[i] then
      count = count + 1
      local j = i * 2
      while j < n do
        composite[j] = true
        j = j + i
      end
    end
    i = i + 1
  end
  return count
end
