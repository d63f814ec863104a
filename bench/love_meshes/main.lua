-- bench/love_meshes/main.lua: the recorded-model benchmark's peer. It draws the benchmark's frames (a
-- clear, then `models` static meshes of `triangles` triangles each, every one at its own position) on
-- commands read from standard input, one a line, and answers each with one line:
--   config MODELS TRIANGLES   make the meshes (static triangle lists, vertex colours)    -> "ok"
--   run N                     3 untimed frames, then N timed ones; the last is read back -> "seconds S cpu C"
--   quit                      end
-- The geometry, colours and positions follow the same formulas as bench/model_bench.cpp.
io.stdout:setvbuf("no")

local W, H = 640, 480
local meshes, xs, ys = {}, {}, {}

local function vertex(m, k)
  -- vertex k of model m's strip: thin columns 0.05 apart, alternating between y = 0 and y = 6
  local x, y = math.floor(k / 2) * 0.05, (k % 2) * 6
  local r, g, b = ((m * 7 + k) % 256) / 255, ((m * 13) % 256) / 255, ((k * 3) % 256) / 255
  return {x, y, 0, 0, r, g, b, 1}
end

local function configure(models, triangles)
  for _, mesh in ipairs(meshes) do mesh:release() end
  meshes, xs, ys = {}, {}, {}
  for m = 0, models - 1 do
    -- the strip as a triangle list: triangle k is (k, k+1, k+2), the odd ones turned round
    local list = {}
    for k = 0, triangles - 1 do
      if k % 2 == 0 then
        list[#list + 1] = vertex(m, k); list[#list + 1] = vertex(m, k + 1); list[#list + 1] = vertex(m, k + 2)
      else
        list[#list + 1] = vertex(m, k + 2); list[#list + 1] = vertex(m, k + 1); list[#list + 1] = vertex(m, k)
      end
    end
    meshes[m + 1] = love.graphics.newMesh(list, "triangles", "static")
    xs[m + 1] = (m * 37) % (W - 30)
    ys[m + 1] = (m * 53) % (H - 8)
  end
end

local captured = nil
local function keep(data) captured = data end

local function frame(read_back)
  local g = love.graphics
  g.origin()
  g.clear(0, 0, 0, 1)
  local draw = g.draw
  for i = 1, #meshes do draw(meshes[i], xs[i], ys[i]) end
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
    else
      print("error unknown command " .. tostring(cmd))
    end
  end
end
