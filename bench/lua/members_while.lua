-- The bouncing ball moved in a while loop.
function Run()
  local ball = { x = 0.0, y = 0.0, vx = 0.5, vy = 0.25, bounces = 0 }
  local steps = 0
  while steps < 1000000 do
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
    steps = steps + 1
  end
  return ball.bounces
end
