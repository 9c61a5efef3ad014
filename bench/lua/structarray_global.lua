-- The array of structures kept in a global.
local function NewActor(i)
  return { x = i * 0.5, speed = (i % 7) * 0.25, laps = 0 }
end
function Run()
  actors = NewArray(1000)
  for i = 0, 999 do
    actors[i + 1] = NewActor(i)
  end
  for frame = 0, 199 do
    for i = 1, 1000 do
      local b = actors[i]
      b.x = b.x + b.speed
      if b.x >= 500.0 then
        b.x = b.x - 500.0
        b.laps = b.laps + 1
      end
    end
  end
  local laps = 0
  for i = 1, 1000 do
    laps = laps + actors[i].laps
  end
  return laps
end
