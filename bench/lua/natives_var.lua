-- The native called through a local holding it.
function Run()
  local native = BenchNative
  local s = 0
  for i = 0, 999999 do
    s = s + native(i)
  end
  return s
end
