-- bench/love_quads/main.lua: the batch benchmark's peer. It draws the benchmark's frames (a clear, then
-- `count` copies of one square image at fixed positions) on commands read from standard input, one a
-- line, and answers each with one line:
--   config SIDE COUNT   make the SIDE x SIDE image and the positions of COUNT quads   -> "ok"
--   run N               3 untimed frames, then N timed ones; the last is read back   -> "seconds S cpu C"
--                       (S wall-clock seconds, C seconds of the process's CPU time)
--   pixels PATH         write the last read-back frame to PATH, RGBA rows top-down   -> "ok"
--   quit                end
-- The image and the positions follow the same formulas as bench/batch_bench.cpp.
io.stdout:setvbuf("no")

local W, H = 640, 480
local image, count = nil, 0
local xs, ys = {}, {}
local captured = nil

local function make_image(side)
  local rows = {}
  for y = 0, side - 1 do
    local row = {}
    for x = 0, side - 1 do
      row[#row + 1] = string.char(math.floor(x * 255 / (side - 1)), math.floor(y * 255 / (side - 1)), 160, 255)
    end
    rows[#rows + 1] = table.concat(row)
  end
  love.graphics.setDefaultFilter("nearest", "nearest")
  return love.graphics.newImage(love.image.newImageData(side, side, "rgba8", table.concat(rows)))
end

local function configure(side, n)
  if image then image:release() end
  image = make_image(side)
  count = n
  xs, ys = {}, {}
  for i = 0, n - 1 do
    xs[i + 1] = (i * 37) % (W - side)
    ys[i + 1] = (i * 53) % (H - side)
  end
end

local function keep(data) captured = data end

local function frame(read_back)
  local g = love.graphics
  g.origin()
  g.clear(0, 0, 0, 1)
  local draw, img, px, py = g.draw, image, xs, ys
  for i = 1, count do draw(img, px[i], py[i]) end
  if read_back then g.captureScreenshot(keep) end
  g.present()
end

function love.run()
  print("ready")
  return function()
    local line = io.read("*l")
    if not line or line == "quit" then return 0 end
    local cmd, a, b = line:match("^(%S+)%s*(%S*)%s*(%S*)")
    if cmd == "config" then
      configure(tonumber(a), tonumber(b))
      print("ok")
    elseif cmd == "run" then
      local n = tonumber(a)
      for _ = 1, 3 do frame(false) end
      local t0, c0 = love.timer.getTime(), os.clock()
      for f = 1, n do frame(f == n) end
      print(string.format("seconds %.9f cpu %.9f", love.timer.getTime() - t0, os.clock() - c0))
    elseif cmd == "pixels" then
      local f = captured and io.open(a, "wb")
      if f then
        f:write(captured:getString())
        f:close()
        print("ok")
      else
        print("error no frame")
      end
    else
      print("error unknown command " .. tostring(cmd))
    end
  end
end
