-- bench/love_sprites_text/main.lua: the drawing built-ins benchmark's peer. Each frame it clears, draws
-- COUNT rotated copies of one image at the positions and angles the player's byte code uses, then
-- LINES lines of text in DejaVu Sans, all from a Lua loop. Commands, one a line on standard input,
-- each answered with one line:
--   config IMAGE FONT SIZE COUNT LINES TEXT   load the PNG and the font, keep the counts and the line -> "ok"
--   run N        3 untimed frames, then N timed ones; the last is read back -> "seconds S cpu C"
--   quit         end
io.stdout:setvbuf("no")

local image, font, count, lines, text = nil, nil, 0, 0, ""
local W, H = 640, 480

local function file_data(path, name)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  return love.filesystem.newFileData(bytes, name)
end

local function frame(read_back)
  local g = love.graphics
  g.origin()
  g.clear(0, 0, 0, 1)
  local draw, img, rad = g.draw, image, math.rad
  local iw = img:getWidth()
  for i = 0, count - 1 do
    -- The player turns counter-clockwise on a y-down screen; LÖVE turns clockwise.
    draw(img, i * 37 % (W - iw), i * 53 % (H - iw), -rad(i * 7 % 360))
  end
  g.setFont(font)
  local print = g.print
  for j = 0, lines - 1 do print(text, 4, j * 4.8) end
  if read_back then g.captureScreenshot(function() end) end
  g.present()
end

function love.run()
  print("ready")
  return function()
    local line = io.read("*l")
    if not line or line == "quit" then return 0 end
    local cmd, rest = line:match("^(%S+)%s*(.*)$")
    if cmd == "config" then
      local img, fnt, size, n, l, t = rest:match("^(%S+) (%S+) (%S+) (%S+) (%S+) (.*)$")
      love.graphics.setDefaultFilter("nearest", "nearest")
      image = love.graphics.newImage(love.image.newImageData(file_data(img, "sprite.png")))
      font = love.graphics.newFont(file_data(fnt, "font.ttf"), tonumber(size))
      count, lines, text = tonumber(n), tonumber(l), t
      print("ok")
    elseif cmd == "run" then
      local n = tonumber(rest)
      for _ = 1, 3 do frame(false) end
      local t0, c0 = love.timer.getTime(), os.clock()
      for f = 1, n do frame(f == n) end
      print(string.format("seconds %.9f cpu %.9f", love.timer.getTime() - t0, os.clock() - c0))
    else
      print("error unknown command " .. tostring(cmd))
    end
  end
end
