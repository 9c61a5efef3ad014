-- Small functions taking and returning a table and a string, called in a loop.
local function Visit(room, who)
  room.visits = room.visits + 1
  if who == "Tom" then room.toms = room.toms + 1 end
  return room
end
local function Next(room, who)
  if who == "Tom" or room.visits % 3 == 0 then return "Anna" end
  return "Tom"
end
function Run()
  local room = { visits = 0, toms = 0 }
  local who = "Anna"
  for i = 0, 199999 do
    room = Visit(room, who)
    who = Next(room, who)
  end
  return room.visits * 10 + room.toms
end
