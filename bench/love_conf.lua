-- bench/love_conf.lua: the window of every LÖVE benchmark peer (copied beside each peer's main.lua
-- at configure time as its conf.lua): 640 x 480, no vertical sync, no depth buffer, only the
-- modules that drawing needs.
function love.conf(t)
  t.identity = "bench-peer"
  t.window.title = "bench peer"
  t.window.width = 640
  t.window.height = 480
  t.window.vsync = 0
  t.window.msaa = 0
  t.window.depth = 0
  t.window.resizable = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.touch = false
  t.modules.video = false
end
