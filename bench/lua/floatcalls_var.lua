-- The small float function called through a local holding it.
local function Area(w, h)
  return w * h * 0.5
end
function Run()
  local area = Area
  local big = 0
  for i = 0, 999999 do
    if area(i % 16 + 0.5, i % 8) > 20.0 then big = big + 1 end
  end
  return big
end
