-- The scene's frame loop with its state in globals.
local BenchLength = BenchLength
local function Near(x, y)
  return BenchLength(x, y) < 400.0
end
function Run()
  actor = { x = 0.0, y = 0.0, speed = 1.5, state = 0, meetings = 0 }
  timer = 0.0
  changes = 0
  mood = "calm"
  for frame = 0, 299999 do
    timer = timer + 0.25
    actor.x = actor.x + actor.speed * 0.25
    if actor.x > 64.0 then
      actor.x = 0.0
      actor.state = (actor.state + 1) % 4
      changes = changes + 1
      if actor.state == 2 then mood = "busy" else mood = "calm" end
    end
    if actor.state == 2 then
      actor.y = actor.y + 0.5
    elseif actor.state == 3 then
      actor.y = actor.y - 0.5
    end
    if timer >= 8.0 then
      timer = 0.0
      if Near(actor.x, actor.y) and #mood == 4 then actor.meetings = actor.meetings + 1 end
    end
  end
  return changes * 1000 + actor.meetings
end
