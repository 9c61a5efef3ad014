-- A small function over float parameters called in a loop.
local function Area(w, h)
  return w * h * 0.5
end
function Run()
  local big = 0
  for i = 0, 999999 do
    if Area(i % 16 + 0.5, i % 8) > 20.0 then big = big + 1 end
  end
  return big
end
