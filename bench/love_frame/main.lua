-- bench/love_frame/main.lua: the frame benchmark's LÖVE side. It runs FRAME_BENCH_STEPS frames of
-- LÖVE's usual loop (events pumped, timer stepped, the frame cleared and presented, nothing drawn)
-- and ends; with FRAME_BENCH_K above 0 each frame first runs the game step of bench/frame_bench.cpp
-- over K tables (a begin-step counter, then each table moved and turned at the room's bounds).
-- Prints the counter and the positions weighted by table order.
io.stdout:setvbuf("no")

local K = tonumber(os.getenv("FRAME_BENCH_K") or "0")
local S = tonumber(os.getenv("FRAME_BENCH_STEPS") or "1")

count = 0
local ts = {}
for k = 0, K - 1 do
  ts[k + 1] = {px = k * 37 % 600 + 0.0, py = k * 53 % 400 + 0.0, hs = k % 7 - 3.0, vs = k % 5 - 2.0}
end
local function begin_step(t) count = count + 1 end
local function step(t)
  t.px = t.px + t.hs
  if t.px < 0 or t.px > 600 then t.hs = -t.hs end
  t.py = t.py + t.vs
  if t.py < 0 or t.py > 400 then t.vs = -t.vs end
end

function love.run()
  return function()
    for f = 1, S do
      love.event.pump()
      for name in love.event.poll() do
        if name == "quit" then return 0 end
      end
      love.timer.step()
      for i = 1, K do begin_step(ts[i]) end
      for i = 1, K do step(ts[i]) end
      local g = love.graphics
      g.origin()
      g.clear(g.getBackgroundColor())
      g.present()
    end
    local wx, wy = 0, 0
    for i = 1, K do wx = wx + i * ts[i].px; wy = wy + i * ts[i].py end
    print(string.format("count %.0f %.0f %.0f", count, wx, wy))
    return 0
  end
end
