-- Escape-time counts over a grid: float arithmetic in nested loops.
function Run()
  local total = 0
  for y = 0, 127 do
    local ci = y * 0.015625 - 1.0
    for x = 0, 127 do
      local cr = x * 0.0234375 - 2.0
      local zr, zi = 0.0, 0.0
      local n = 0
      while n < 32 and zr * zr + zi * zi <= 4.0 do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        n = n + 1
      end
      total = total + n
    end
  end
  return total
end
