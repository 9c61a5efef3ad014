local BenchNative = BenchNative
function Run()
  local s = 0
  for i = 0, 999999 do
    s = s + BenchNative(i)
  end
  return s
end
