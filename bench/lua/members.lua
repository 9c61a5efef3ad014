-- A structure's members read and written in a loop: a ball bouncing in a box.
function Run()
  local ball = { x = 0.0, y = 0.0, vx = 0.5, vy = 0.25, bounces = 0 }
  for i = 0, 999999 do
    ball.x = ball.x + ball.vx
    ball.y = ball.y + ball.vy
    if ball.x > 100.0 or ball.x < 0.0 then
      ball.vx = -ball.vx
      ball.bounces = ball.bounces + 1
    end
    if ball.y > 50.0 or ball.y < 0.0 then
      ball.vy = -ball.vy
      ball.bounces = ball.bounces + 1
    end
  end
  return ball.bounces
end
