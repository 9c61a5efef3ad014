-- The primes below a million, crossed off in a table pre-sized as the script's array is.
function Run()
  local n = 1000000
  local composite = NewArray(n)
  local count = 0
  for i = 2, n - 1 do
    if not composite[i] then
      count = count + 1
      for j = i * 2, n - 1, i do composite[j] = true end
    end
  end
  return count
end
