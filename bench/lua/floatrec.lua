-- Recursion over a float argument.
local function Fib(n)
  if n < 2.0 then return n end
  return Fib(n - 1.0) + Fib(n - 2.0)
end
function Run() return math.floor(Fib(25.0)) end
