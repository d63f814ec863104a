#!/usr/bin/env python3
"""Skeleton-sprite fixtures: a small puppet written once as skeleton text, atlas text and PNG pages
made with PIL.

  sprite_fixture.py write OUTDIR [PAGES]   writes OUTDIR/puppet.json, OUTDIR/puppet.atlas and the
                                           pages page0.png .. (the atlas names three pages when
                                           PAGES is 3, the third without an image file)
  sprite_fixture.py pixels PNG             prints the PNG decoded by PIL as RGBA hex, one row a line
"""
import json
import sys

from PIL import Image


def page_image(n):
    # Distinct colours per page and per pixel, with some transparency.
    img = Image.new('RGBA', (32, 16))
    for y in range(16):
        for x in range(32):
            img.putpixel((x, y), ((x * 8 + n * 60) % 256, (y * 16) % 256, (n * 90 + 40) % 256, 255 if x < 24 else 128))
    return img


def skeleton():
    return {
        'skeleton': {'hash': 'puppet1', 'version': '3.1', 'width': 40, 'height': 60},
        'bones': [dict(name='root'), dict(name='body', parent='root', length=20, y=10, rotation=90),
                  dict(name='head', parent='body', length=10, x=20)],
        'slots': [dict(name='body', bone='body', attachment='torso'),
                  dict(name='head', bone='head', attachment='face', blend='additive')],
        'skins': {'default': {
            'body': {'torso': {'type': 'region', 'width': 16, 'height': 12}},
            'head': {'face': {'type': 'region', 'width': 8, 'height': 8},
                     'hat': {'type': 'region', 'path': 'face', 'width': 8, 'height': 8, 'y': 4}}}},
        'events': {'step': {'int': 3, 'float': 0.5, 'string': 'tap'}},
        'animations': {
            'walk': {'bones': {'body': {'rotate': [{'time': 0, 'angle': 0}, {'time': 1, 'angle': 90}]}},
                     'events': [{'time': 0.5, 'name': 'step'}]},
            'idle': {'bones': {'head': {'translate': [{'time': 0, 'x': 0, 'y': 0}, {'time': 2, 'x': 4, 'y': 0}]}}},
        },
    }


def atlas(pages):
    names = ['page0.png', 'page1.png', 'page2.png'][:pages]
    text = ''
    for i, name in enumerate(names):
        text += '\n%s\nsize: 32, 16\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n' % name
        region = 'torso' if i == 0 else 'face' if i == 1 else 'spare'
        text += '%s\n  rotate: false\n  xy: 2, 1\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n' % region
    return text


def main():
    if sys.argv[1] == 'write':
        out = sys.argv[2]
        pages = int(sys.argv[3]) if len(sys.argv) > 3 else 2
        with open(out + '/puppet.json', 'w') as f:
            json.dump(skeleton(), f)
        with open(out + '/puppet.atlas', 'w') as f:
            f.write(atlas(pages))
        for n in range(min(pages, 2)):
            page_image(n).save(out + '/page%d.png' % n)
    elif sys.argv[1] == 'pixels':
        img = Image.open(sys.argv[2]).convert('RGBA')
        for y in range(img.height):
            print(''.join('%02x%02x%02x%02x' % img.getpixel((x, y)) for x in range(img.width)))


if __name__ == '__main__':
    main()
