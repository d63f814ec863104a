-- bench/love_particles/main.lua: the particle benchmark's peer. A ParticleSystem streams shape particles
-- with the settings of bench/particle_bench.cpp, one fixed step of 1/60 s a frame, on commands read
-- from standard input, one a line, each answered with one line:
--   config COUNT LIFE PNG   the disk picture from PNG; a stream that keeps COUNT particles alive,
--                           each living LIFE frames; LIFE warm-up frames fill it            -> "ok"
--   run N                   3 untimed frames, then N timed ones (update, clear, draw, present; the last
--                           read back)                                  -> "seconds S cpu C count K"
--   quit                    end
io.stdout:setvbuf("no")

local W, H = 640, 480
local ps = nil

local function configure(count, life, path)
  if ps then ps:release() end
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  love.graphics.setDefaultFilter("nearest", "nearest")
  local image = love.graphics.newImage(love.image.newImageData(love.filesystem.newFileData(bytes, "disk.png")))
  ps = love.graphics.newParticleSystem(image, count + count / 10)
  ps:setParticleLifetime(life / 60)
  ps:setEmissionRate(count / life * 60)
  ps:setSpeed(2 * 60)
  ps:setDirection(0)
  ps:setSpread(2 * math.pi)
  ps:setSizes(0.25)
  ps:setColors(1, 0.5, 0.25, 0.5)
  ps:setPosition(W / 2, H / 2)
  ps:setEmissionArea("uniform", 300, 220)
  for _ = 1, life do ps:update(1 / 60) end
end

local function frame(last)
  local g = love.graphics
  ps:update(1 / 60)
  g.origin()
  g.clear(0, 0, 0, 1)
  g.draw(ps)
  -- The last frame is read back, which also waits for the driver to finish it.
  if last then g.captureScreenshot(function() end) end
  g.present()
end

function love.run()
  print("ready")
  return function()
    local line = io.read("*l")
    if not line or line == "quit" then return 0 end
    local cmd, a, b, c = line:match("^(%S+)%s*(%S*)%s*(%S*)%s*(%S*)")
    if cmd == "config" then
      configure(tonumber(a), tonumber(b), c)
      print("ok")
    elseif cmd == "run" then
      local n = tonumber(a)
      for _ = 1, 3 do frame(false) end
      local t0, c0 = love.timer.getTime(), os.clock()
      for f = 1, n do frame(f == n) end
      print(string.format("seconds %.9f cpu %.9f count %d", love.timer.getTime() - t0, os.clock() - c0, ps:getCount()))
    else
      print("error unknown command " .. tostring(cmd))
    end
  end
end
