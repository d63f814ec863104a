-- bench/love_frame/main.lua: the frame benchmark's LÖVE side. It runs FRAME_BENCH_STEPS frames of
-- LÖVE's usual loop (events pumped, timer stepped, the frame cleared and presented, nothing drawn)
-- and ends; with FRAME_BENCH_K above 0 each frame first runs the game step of bench/frame_bench.cpp
-- over K tables (a begin-step counter, then each table moved and turned at the room's bounds), the
-- logic bench/frame_bench.cpp passes in FRAME_BENCH_LOGIC.
-- Prints the counter and the positions weighted by table order.
io.stdout:setvbuf("no")

local K = tonumber(os.getenv("FRAME_BENCH_K") or "0")
local S = tonumber(os.getenv("FRAME_BENCH_STEPS") or "1")

-- The step logic comes from the benchmark (FRAME_BENCH_LOGIC, the text of
-- bench/support/step_logic.cpp): called with K, it answers the tables and the two events.
count = 0
local ts, begin_step, step = {}, nil, nil
if K > 0 then
  ts, begin_step, step = assert(load(assert(os.getenv("FRAME_BENCH_LOGIC"), "FRAME_BENCH_LOGIC is not set")))(K)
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
