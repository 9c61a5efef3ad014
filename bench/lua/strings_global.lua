-- String building into a global.
function Run()
  text = ""
  for i = 0, 19999 do
    text = text .. "ab"
  end
  return #text
end
