-- bench/love_sprites_text/conf.lua: the window of the drawing built-ins benchmark's peer: 640 x 480, no vertical sync,
-- only the modules that drawing needs.
function love.conf(t)
  t.identity = "drawing-bench-peer"
  t.window.title = "drawing bench peer"
  t.window.width = 640
  t.window.height = 480
  t.window.vsync = 0
  t.window.msaa = 0
  t.window.resizable = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.touch = false
  t.modules.video = false
end
