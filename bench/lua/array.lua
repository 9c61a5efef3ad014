-- Array fill and sum over a table pre-sized as the script's array is.
function Run()
  local a = NewArray(1000000)
  for i = 1, 1000000 do
    a[i] = i - 1
  end
  local sum = 0
  for i = 1, 1000000 do
    sum = sum + a[i]
  end
  return sum
end
