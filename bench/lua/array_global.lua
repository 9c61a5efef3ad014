-- Array fill and sum over a global table.
function Run()
  numbers = NewArray(1000000)
  for i = 1, 1000000 do
    numbers[i] = i - 1
  end
  local sum = 0
  for i = 1, 1000000 do
    sum = sum + numbers[i]
  end
  return sum
end
