/*
 * Makes the picture by handing a Python script and its arguments to the Python runner, whose
 * success is the answer.
 */
#include "bench/support/pil_picture.h"

#include "tests/support/python_run.h"

bool pil_picture_make(const std::string& dir, const std::string& stem, const PilPictureShape& shape, bool jpeg)
{
    std::string out;
    // The script unpacks its arguments by position, so the list at the end must keep the order of
    // the names. With side 100 and step 40, ellipses start at (0, 0), (40, 20) and (80, 40). The
    // JPEG is converted to RGB first because that format holds no alpha.
    return python_run_code(R"PY(
import sys
from PIL import Image, ImageDraw, ImageFilter
base = sys.argv[1]
n, step, ew, eh, outline, turn, jpeg = (int(a) for a in sys.argv[2:9])
r = Image.radial_gradient('L').resize((n, n))
g = Image.linear_gradient('L').resize((n, n)).rotate(30)
b = Image.effect_noise((n, n), 40).filter(ImageFilter.GaussianBlur(2))
im = Image.merge('RGB', (r, g, b))
d = ImageDraw.Draw(im)
for i in range(0, n, step): d.ellipse((i, i // 2, i + ew, i // 2 + eh), outline=(255, 255, 0), width=outline)
alpha = Image.linear_gradient('L').resize((n, n))
im.putalpha(alpha.rotate(turn) if turn else alpha)
im.save(base + '.png')
if jpeg: im.convert('RGB').save(base + '.jpg', quality=90)
)PY",
                           {dir + "/" + stem, std::to_string(shape.side), std::to_string(shape.ellipse_step),
                            std::to_string(shape.ellipse_width), std::to_string(shape.ellipse_height),
                            std::to_string(shape.outline), std::to_string(shape.alpha_turn), jpeg ? "1" : "0"},
                           out);
}
