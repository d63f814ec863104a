-- bench/love_mesh/main.lua: the vertex-buffer benchmark's peer. Run as `love DIR MODE FRAMES COUNT`:
-- draws COUNT triangles a frame from one Mesh, "static" (filled once) or "stream" (filled again every
-- frame from the same Lua table), for 3 untimed and FRAMES timed frames, prints
-- "seconds S cpu C" and quits. The triangles follow the formulas of bench/vertex_buffer_bench.cpp.
io.stdout:setvbuf("no")

local W, H = 640, 480

local function triangles(count)
  local v = {}
  for i = 0, count - 1 do
    local x, y = (i * 37) % (W - 8), (i * 53) % (H - 8)
    local r, g, b = ((i * 7) % 256) / 255, ((i * 13) % 256) / 255, ((i * 29) % 256) / 255
    v[#v + 1] = {x, y, 0, 0, r, g, b, 1}
    v[#v + 1] = {x + 8, y, 0, 0, r, g, b, 1}
    v[#v + 1] = {x, y + 8, 0, 0, r, g, b, 1}
  end
  return v
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  local mode, frames, count = args[1], tonumber(args[2]), tonumber(args[3])
  local vertices = triangles(count)
  local mesh = love.graphics.newMesh(vertices, "triangles", mode == "static" and "static" or "stream")
  local g = love.graphics
  local function frame()
    g.origin()
    g.clear(0, 0, 0, 1)
    if mode ~= "static" then mesh:setVertices(vertices) end
    g.draw(mesh)
    g.present()
  end
  return function()
    for _ = 1, 3 do frame() end
    local t0, c0 = love.timer.getTime(), os.clock()
    for _ = 1, frames do frame() end
    print(string.format("seconds %.9f cpu %.9f", love.timer.getTime() - t0, os.clock() - c0))
    return 0
  end
end
