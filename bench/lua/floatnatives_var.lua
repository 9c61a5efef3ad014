-- The float native called through a local holding it.
function Run()
  local length = BenchLength
  local inside = 0
  for i = 0, 999999 do
    if length(i % 64 * 0.5, i % 32 * 0.25) < 16.0 then inside = inside + 1 end
  end
  return inside
end
