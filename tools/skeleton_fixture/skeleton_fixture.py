#!/usr/bin/env python3
"""Skeleton fixtures: one description written as skeleton text and as the binary form, and an
independent reader of both forms (stdlib json and struct only) printing a canonical dump.

  skeleton_fixture.py write NAME OUTDIR [--scale S]   writes OUTDIR/NAME.json and OUTDIR/NAME.skel
  skeleton_fixture.py dump FILE [--scale S]           prints the dump of a .json or .skel file
  skeleton_fixture.py names                           lists the fixture names

The dump is what the runtime's readers must build: one line per record, values after scaling,
defaults and colour conversion, in definition order; skin entries sorted by (slot, name).
The C++ test tool prints the same dump from the runtime's own records.
"""
import json
import struct
import sys

# ---------------------------------------------------------------- words of the skeleton text
INHERIT = ['normal', 'only_translation', 'no_rotation_or_reflection', 'no_scale', 'no_scale_or_reflection']
BLEND = {'additive': 1, 'multiply': 2, 'screen': 3}
KINDS = ['region', 'bounding_polygon', 'mesh', 'linked_mesh', 'path', 'point', 'clipping']
POSITION = ['fixed', 'percent']
SPACING = ['length', 'fixed', 'percent']
ROTATE = ['tangent', 'chain', 'chain_scale']
DEFAULT_SKIN = 'default'


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def num(x):
    return '%.9g' % f32(x)


# ---------------------------------------------------------------- descriptions
# Colours are byte quadruples (r, g, b, a); vertex lists are as the files hold them.

def sample():
    bones = [
        dict(name='root'),
        dict(name='hip', parent='root', length=40, x=0, y=50, rotation=90),
        dict(name='arm', parent='hip', length=30, x=10, y=-4.5, rotation=-30.25, scale_x=1.5, scale_y=0.5,
             shear_x=3, shear_y=-2, inherit=2),
        dict(name='hand', parent='arm', length=12, x=30, inherit=4),
        dict(name='target', parent='root', x=60, y=20),
        dict(name='rider', parent='root', inherit=1),
    ]
    slots = [
        dict(name='body', bone='hip', attachment='body'),
        dict(name='arm', bone='arm', color=(255, 128, 0, 200), attachment='arm', blend=1),
        dict(name='hand', bone='hand', color=(10, 20, 30, 40), dark=(1, 2, 3), attachment=None, blend=3),
        dict(name='track', bone='root', attachment='track'),
        dict(name='mask', bone='root', attachment='mask'),
        dict(name='hitbox', bone='hip', attachment='hitbox', blend=2),
    ]
    ik = [dict(name='reach', order=2, bones=['arm', 'hand'], target='target', bend=-1, compress=1, stretch=0,
               uniform=1, mix=0.75)]
    transform = [dict(name='follow', order=0, bones=['rider'], target='hip', local=1, relative=0, rotation=15,
                      x=2, y=-3, scale_x=0.25, scale_y=0.5, shear_y=1, rotate_mix=0.5, translate_mix=0.25,
                      scale_mix=1, shear_mix=0)]
    path = [dict(name='ride', order=1, bones=['rider'], target='track', position_mode=0, spacing_mode=1,
                 rotate_mode=2, rotation=5, position=12, spacing=3.5, rotate_mix=0.5, translate_mix=0.75)]
    mesh = dict(type='mesh', path='images/body', color=(255, 255, 255, 128), width=64, height=48,
                uvs=[0, 0, 1, 0, 1, 1, 0, 1], triangles=[0, 1, 2, 2, 3, 0],
                vertices=[-32, -24, 32, -24, 32, 24, -32, 24], hull=8, edges=[0, 2, 2, 4, 4, 6, 6, 0])
    weighted = dict(type='mesh', path='arm', width=30, height=10, uvs=[0, 0, 1, 0, 0.5, 1],
                    triangles=[0, 1, 2],
                    vertices=[1, 1, 0, 0, 1, 2, 1, 5, 5, 0.25, 2, 10, -2, 0.75, 1, 3, 4, 4, 1], hull=6)
    skins = [
        dict(name=DEFAULT_SKIN, entries=[
            ('body', 'body', mesh),
            ('arm', 'arm', dict(type='region', name='arm-image', path='images/arm', x=3, y=-2, scale_x=1.25,
                                scale_y=0.75, rotation=12, width=40, height=20, color=(0, 255, 0, 255))),
            ('arm', 'arm-bent', weighted),
            ('hand', 'hand', dict(type='region')),
            ('hand', 'grip', dict(type='point', x=4, y=5, rotation=45, color=(1, 2, 3, 4))),
            ('track', 'track', dict(type='path', closed=1, constant_speed=0,
                                    vertices=[0, 0, 10, 0, 20, 0, 30, 10, 40, 20, 50, 20], lengths=[35.5, 71])),
            ('mask', 'mask', dict(type='clipping', end='hand', vertices=[-50, -50, 50, -50, 50, 50, -50, 50])),
            ('hitbox', 'hitbox', dict(type='bounding_polygon', vertices=[-10, 0, 10, 0, 0, 20])),
        ]),
        dict(name='red', entries=[
            ('body', 'body', dict(type='linked_mesh', path='images/body-red', parent='body', skin=DEFAULT_SKIN,
                                  inherit_deform=0, width=64, height=48, color=(255, 0, 0, 255))),
            ('arm', 'arm', dict(type='linked_mesh', parent='arm-bent', inherit_deform=1, width=30, height=10)),
            ('hitbox', 'hitbox', dict(type='bounding_polygon',
                                      vertices=[1, 0, -5, 0, 1, 1, 1, 5, 0, 1, 1, 0, 0, 9, 1], count=3)),
        ]),
    ]
    events = [dict(name='step', int=3, float=0.5, string='left'),
              dict(name='shout', int=-7, float=-1.25, string=None, audio='sounds/shout.ogg', volume=0.5,
                   balance=-0.25),
              dict(name='plain')]
    bezier = [0.25, 0, 0.75, 1]
    animations = [dict(name='walk', timelines=[
        dict(kind='attachment', slot='hand', keys=[dict(time=0, name='grip'), dict(time=0.5, name=None)]),
        dict(kind='color', slot='arm', keys=[dict(time=0, color=(255, 0, 0, 255), curve='stepped'),
                                             dict(time=1, color=(0, 0, 255, 128), curve=bezier),
                                             dict(time=1.5, color=(1, 2, 3, 4))]),
        dict(kind='two_color', slot='hand', keys=[dict(time=0, light=(9, 8, 7, 6), dark=(5, 4, 3)),
                                                 dict(time=2, light=(255, 255, 255, 255), dark=(0, 0, 0))]),
        dict(kind='rotate', bone='arm', keys=[dict(time=0, angle=10, curve=bezier), dict(time=0.25, angle=-170),
                                              dict(time=1, angle=170)]),
        dict(kind='translate', bone='hip', keys=[dict(time=0, x=1, y=2), dict(time=3, x=-4, y=5.5)]),
        dict(kind='scale', bone='hip', keys=[dict(time=0, x=1, y=1, curve='stepped'), dict(time=1, x=2, y=0.5)]),
        dict(kind='shear', bone='hand', keys=[dict(time=0.5, x=3, y=4)]),
        dict(kind='ik', constraint='reach', keys=[dict(time=0, mix=1, bend=1, compress=0, stretch=1),
                                                  dict(time=1, mix=0.5, bend=-1, compress=1, stretch=0)]),
        dict(kind='transform', constraint='follow', keys=[dict(time=0, rotate_mix=0.5, translate_mix=0.25,
                                                               scale_mix=0.75, shear_mix=1, curve=bezier),
                                                          dict(time=2)]),
        dict(kind='position', constraint='ride', keys=[dict(time=0, value=10), dict(time=1, value=20)]),
        dict(kind='spacing', constraint='ride', keys=[dict(time=0, value=2.5)]),
        dict(kind='path_mix', constraint='ride', keys=[dict(time=0, rotate_mix=0.25, translate_mix=0.5)]),
        dict(kind='deform', skin=DEFAULT_SKIN, slot='body', attachment='body',
             keys=[dict(time=0), dict(time=0.5, offset=2, vertices=[1, 2, 3], curve='stepped'),
                   dict(time=1, offset=0, vertices=[-1, -1, -1, -1, -1, -1, -1, -1])]),
        dict(kind='deform', skin=DEFAULT_SKIN, slot='arm', attachment='arm-bent',
             keys=[dict(time=0), dict(time=0.75, offset=1, vertices=[0.5, 0.25])]),
        dict(kind='draw_order', keys=[dict(time=0, offsets=[('body', 2)]), dict(time=0.5, offsets=None),
                                      dict(time=1, offsets=[('arm', 1), ('hitbox', -2)])]),
        dict(kind='events', keys=[dict(time=0.25, name='step'),
                                  dict(time=0.5, name='shout', int=9, float=2.5, string='hey', volume=0.25,
                                       balance=1),
                                  dict(time=4, name='plain')]),
    ]), dict(name='idle', timelines=[])]
    return dict(hash='abc123', version='3.1', width=120, height=240.5, bones=bones, slots=slots, ik=ik,
                transform=transform, path=path, skins=skins, events=events, animations=animations)


def minimal():
    return dict(bones=[dict(name='only')], slots=[], ik=[], transform=[], path=[], skins=[], events=[],
                animations=[])


def still():
    return dict(sample(), animations=[])


FIXTURES = {'sample': sample, 'minimal': minimal, 'still': still}

BONE_DEFAULTS = dict(parent=None, length=0, x=0, y=0, rotation=0, scale_x=1, scale_y=1, shear_x=0, shear_y=0,
                     inherit=0)
SLOT_DEFAULTS = dict(color=(255, 255, 255, 255), dark=None, attachment=None, blend=0)


def bone_value(b, k):
    return b.get(k, BONE_DEFAULTS[k])


def slot_value(s, k):
    return s.get(k, SLOT_DEFAULTS[k])


def index_of(items, name):
    return [x['name'] for x in items].index(name)


# ---------------------------------------------------------------- text writer

def hex_colour(c):
    return ''.join('%02x' % v for v in c)


def write_text(d):
    out = {}
    if 'hash' in d:
        out['skeleton'] = dict(hash=d['hash'], version=d['version'], width=d['width'], height=d['height'])
    out['bones'] = []
    for b in d['bones']:
        o = dict(name=b['name'])
        for k in ('parent', 'length', 'x', 'y', 'rotation', 'scale_x', 'scale_y', 'shear_x', 'shear_y'):
            if k in b:
                o[k] = b[k]
        if 'inherit' in b:
            o['inherit'] = INHERIT[b['inherit']]
        out['bones'].append(o)
    out['slots'] = []
    for s in d['slots']:
        o = dict(name=s['name'], bone=s['bone'])
        if 'color' in s:
            o['color'] = hex_colour(s['color'])
        if s.get('dark'):
            o['dark'] = hex_colour(s['dark'])
        if 'attachment' in s:
            o['attachment'] = s['attachment']
        if s.get('blend'):
            o['blend'] = [k for k, v in BLEND.items() if v == s['blend']][0]
        out['slots'].append(o)
    out['ik'] = [dict(name=c['name'], order=c['order'], bones=c['bones'], target=c['target'],
                      bend_positive=1 if c['bend'] > 0 else 0, compress=c['compress'], stretch=c['stretch'],
                      uniform=c['uniform'], mix=c['mix']) for c in d['ik']]
    out['transform'] = [dict(c) for c in d['transform']]
    out['path'] = []
    for c in d['path']:
        o = dict(c)
        o['position_mode'] = POSITION[c['position_mode']]
        o['spacing_mode'] = SPACING[c['spacing_mode']]
        o['rotate_mode'] = ROTATE[c['rotate_mode']]
        out['path'].append(o)
    skins = {}
    for skin in d['skins']:
        slots = skins.setdefault(skin['name'], {})
        for slot, entry, a in skin['entries']:
            o = {k: v for k, v in a.items() if k not in ('vertices', 'color', 'uvs', 'count')}
            if 'color' in a:
                o['color'] = hex_colour(a['color'])
            if 'uvs' in a:
                o['uvs'] = a['uvs']
            if 'vertices' in a:
                o['vertices'] = a['vertices']
                if a['type'] != 'mesh':
                    o['vertex_count'] = points_of(a)
            slots.setdefault(slot, {})[entry] = o
    out['skins'] = skins
    out['events'] = {e['name']: {k: v for k, v in e.items() if k != 'name' and v is not None} for e in d['events']}
    anims = {}
    for an in d['animations']:
        o = {}
        for t in an['timelines']:
            kind = t['kind']
            keys = []
            for k in t['keys']:
                key = {}
                for name, v in k.items():
                    if name == 'curve':
                        key['curve'] = v
                    elif name in ('color', 'light', 'dark'):
                        key[name] = hex_colour(v)
                    elif name == 'bend':
                        key['bend_positive'] = 1 if v > 0 else 0
                    elif name == 'value':
                        key[kind] = v
                    elif name == 'offsets':
                        if v is not None:
                            key['offsets'] = [dict(slot=s, offset=off) for s, off in v]
                    else:
                        key[name] = v
                keys.append(key)
            if kind in ('attachment', 'color', 'two_color'):
                o.setdefault('slots', {}).setdefault(t['slot'], {})[kind] = keys
            elif kind in ('rotate', 'translate', 'scale', 'shear'):
                o.setdefault('bones', {}).setdefault(t['bone'], {})[kind] = keys
            elif kind in ('ik', 'transform'):
                o.setdefault(kind, {})[t['constraint']] = keys
            elif kind in ('position', 'spacing', 'path_mix'):
                o.setdefault('paths', {}).setdefault(t['constraint'], {})['mix' if kind == 'path_mix' else kind] = keys
            elif kind == 'deform':
                o.setdefault('deform', {}).setdefault(t['skin'], {}).setdefault(t['slot'], {})[t['attachment']] = keys
            elif kind == 'draw_order':
                o['draw_order'] = keys
            else:
                o['events'] = keys
        anims[an['name']] = o
    out['animations'] = anims
    return json.dumps(out, indent=1)


# ---------------------------------------------------------------- binary writer

class Out:
    def __init__(self):
        self.b = bytearray()

    def byte(self, v): self.b += struct.pack('>B', v & 0xFF)
    def sbyte(self, v): self.b += struct.pack('>b', v)
    def bool(self, v): self.byte(1 if v else 0)
    def int(self, v): self.b += struct.pack('>i', v)
    def float(self, v): self.b += struct.pack('>f', v)

    def varint(self, v, signed=False):
        if signed:
            v = ((v << 1) ^ (v >> 31)) & 0xFFFFFFFF
        for _ in range(5):
            if v < 0x80:
                self.byte(v)
                return
            self.byte((v & 0x7F) | 0x80)
            v >>= 7

    def string(self, s):
        if s is None:
            self.varint(0)
            return
        data = s.encode('utf-8')
        self.varint(len(data) + 1)
        self.b += data

    def colour(self, c):
        for v in c:
            self.byte(v)

    def curve(self, c):
        if c == 'stepped':
            self.byte(1)
        elif isinstance(c, list):
            self.byte(2)
            for v in c:
                self.float(v)
        else:
            self.byte(0)

    def short_array(self, values):
        self.varint(len(values))
        for v in values:
            self.b += struct.pack('>H', v)


def write_vertices(o, a, count):
    v = a['vertices']
    weighted = len(v) != count * 2
    o.bool(weighted)
    for x in v:
        o.float(x) if not weighted else None
    if weighted:
        i = 0
        while i < len(v):
            n = int(v[i])
            o.varint(n)
            for j in range(n):
                o.varint(int(v[i + 1 + j * 4]))
                o.float(v[i + 2 + j * 4])
                o.float(v[i + 3 + j * 4])
                o.float(v[i + 4 + j * 4])
            i += 1 + n * 4


def points_of(a):
    """Vertex count as the text form gives it (vertex_count or the mesh's uv count)."""
    if a['type'] == 'mesh':
        return len(a['uvs']) // 2
    return a.get('count', len(a['vertices']) // 2)


def write_attachment(o, d, entry, a, nonessential):
    o.string(a.get('name'))
    kind = KINDS.index(a['type'])
    o.byte(kind)
    if kind == 0:
        o.string(a.get('path'))
        for k, dv in (('rotation', 0), ('x', 0), ('y', 0), ('scale_x', 1), ('scale_y', 1), ('width', 32),
                      ('height', 32)):
            o.float(a.get(k, dv))
        o.colour(a.get('color', (255, 255, 255, 255)))
    elif kind in (1, 6):
        if kind == 6:
            o.varint(index_of(d['slots'], a['end']) if a.get('end') else 0)
        n = points_of(a)
        o.varint(n)
        write_vertices(o, a, n)
        if nonessential:
            o.int(0x12345678)
    elif kind == 2:
        o.string(a.get('path'))
        o.colour(a.get('color', (255, 255, 255, 255)))
        n = len(a['uvs']) // 2
        o.varint(n)
        for v in a['uvs']:
            o.float(v)
        o.short_array(a['triangles'])
        write_vertices(o, a, n)
        o.varint(a.get('hull', 0) // 2)
        if nonessential:
            o.short_array(a.get('edges', []))
            o.float(a.get('width', 32))
            o.float(a.get('height', 32))
    elif kind == 3:
        o.string(a.get('path'))
        o.colour(a.get('color', (255, 255, 255, 255)))
        o.string(a.get('skin'))
        o.string(a['parent'])
        o.bool(a.get('inherit_deform', 1))
        if nonessential:
            o.float(a.get('width', 32))
            o.float(a.get('height', 32))
    elif kind == 4:
        o.bool(a.get('closed', 0))
        o.bool(a.get('constant_speed', 1))
        n = points_of(a)
        o.varint(n)
        write_vertices(o, a, n)
        for v in a['lengths']:
            o.float(v)
        if nonessential:
            o.int(0)
    elif kind == 5:
        o.float(a.get('rotation', 0))
        o.float(a.get('x', 0))
        o.float(a.get('y', 0))
        if nonessential:
            o.colour(a.get('color', (255, 255, 255, 255)))


def write_skin(o, d, skin, nonessential):
    by_slot = {}
    for slot, entry, a in skin['entries']:
        by_slot.setdefault(index_of(d['slots'], slot), []).append((entry, a))
    o.varint(len(by_slot))
    for slot, entries in by_slot.items():
        o.varint(slot)
        o.varint(len(entries))
        for entry, a in entries:
            o.string(entry)
            write_attachment(o, d, entry, a, nonessential)


def write_binary(d, nonessential=True):
    o = Out()
    o.string(d.get('hash', ''))
    o.string(d.get('version', ''))
    o.float(d.get('width', 0))
    o.float(d.get('height', 0))
    o.bool(nonessential)
    if nonessential:
        o.int(0x01020304)
        o.string('images/')
        o.string('audio/')
    o.varint(len(d['bones']))
    for i, b in enumerate(d['bones']):
        o.string(b['name'])
        if i:
            o.varint(index_of(d['bones'], b['parent']))
        for k in ('rotation', 'x', 'y', 'scale_x', 'scale_y', 'shear_x', 'shear_y', 'length'):
            o.float(bone_value(b, k))
        o.varint(bone_value(b, 'inherit'))
        if nonessential:
            o.int(-1)
    o.varint(len(d['slots']))
    for s in d['slots']:
        o.string(s['name'])
        o.varint(index_of(d['bones'], s['bone']))
        o.colour(slot_value(s, 'color'))
        dark = slot_value(s, 'dark')
        o.colour((255, 255, 255, 255) if dark is None else (255,) + tuple(dark))
        o.string(slot_value(s, 'attachment'))
        o.varint(slot_value(s, 'blend'))
    o.varint(len(d['ik']))
    for c in d['ik']:
        o.string(c['name'])
        o.varint(c['order'])
        o.varint(len(c['bones']))
        for b in c['bones']:
            o.varint(index_of(d['bones'], b))
        o.varint(index_of(d['bones'], c['target']))
        o.float(c['mix'])
        o.sbyte(c['bend'])
        o.bool(c['compress'])
        o.bool(c['stretch'])
        o.bool(c['uniform'])
    o.varint(len(d['transform']))
    for c in d['transform']:
        o.string(c['name'])
        o.varint(c['order'])
        o.varint(len(c['bones']))
        for b in c['bones']:
            o.varint(index_of(d['bones'], b))
        o.varint(index_of(d['bones'], c['target']))
        o.bool(c['local'])
        o.bool(c['relative'])
        for k in ('rotation', 'x', 'y', 'scale_x', 'scale_y', 'shear_y', 'rotate_mix', 'translate_mix', 'scale_mix',
                  'shear_mix'):
            o.float(c[k])
    o.varint(len(d['path']))
    for c in d['path']:
        o.string(c['name'])
        o.varint(c['order'])
        o.varint(len(c['bones']))
        for b in c['bones']:
            o.varint(index_of(d['bones'], b))
        o.varint(index_of(d['slots'], c['target']))
        o.varint(c['position_mode'])
        o.varint(c['spacing_mode'])
        o.varint(c['rotate_mode'])
        for k in ('rotation', 'position', 'spacing', 'rotate_mix', 'translate_mix'):
            o.float(c[k])
    skins = d['skins']
    default = [s for s in skins if s['name'] == DEFAULT_SKIN]
    if default:
        write_skin(o, d, default[0], nonessential)
    else:
        o.varint(0)
    others = [s for s in skins if s['name'] != DEFAULT_SKIN]
    o.varint(len(others))
    for s in others:
        o.string(s['name'])
        write_skin(o, d, s, nonessential)
    o.varint(len(d['events']))
    for e in d['events']:
        o.string(e['name'])
        o.varint(e.get('int', 0), signed=True)
        o.float(e.get('float', 0))
        o.string(e.get('string'))
        o.string(e.get('audio'))
        if e.get('audio'):
            o.float(e.get('volume', 1))
            o.float(e.get('balance', 0))
    o.varint(len(d['animations']))
    for an in d['animations']:
        o.string(an['name'])
        write_binary_animation(o, d, an)
    return bytes(o.b)


def write_binary_animation(o, d, an):
    tl = an['timelines']

    def keys_with_curves(keys, write_key):
        o.varint(len(keys))
        for i, k in enumerate(keys):
            write_key(k)
            if i < len(keys) - 1:
                o.curve(k.get('curve'))

    def grouped(kinds, field, items):
        groups = {}
        for t in tl:
            if t['kind'] in kinds:
                groups.setdefault(index_of(items, t[field]), []).append(t)
        return groups

    slot_kinds = ['attachment', 'color', 'two_color']
    groups = grouped(slot_kinds, 'slot', d['slots'])
    o.varint(len(groups))
    for slot, ts in groups.items():
        o.varint(slot)
        o.varint(len(ts))
        for t in ts:
            o.byte(slot_kinds.index(t['kind']))
            if t['kind'] == 'attachment':
                o.varint(len(t['keys']))
                for k in t['keys']:
                    o.float(k['time'])
                    o.string(k['name'])
            elif t['kind'] == 'color':
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.colour(k['color'])))
            else:
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.colour(k['light']),
                                                       o.colour((0,) + tuple(k['dark']))))
    bone_kinds = ['rotate', 'translate', 'scale', 'shear']
    groups = grouped(bone_kinds, 'bone', d['bones'])
    o.varint(len(groups))
    for bone, ts in groups.items():
        o.varint(bone)
        o.varint(len(ts))
        for t in ts:
            o.byte(bone_kinds.index(t['kind']))
            if t['kind'] == 'rotate':
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.float(k['angle'])))
            else:
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.float(k.get('x', 0)),
                                                       o.float(k.get('y', 0))))
    ts = [t for t in tl if t['kind'] == 'ik']
    o.varint(len(ts))
    for t in ts:
        o.varint(index_of(d['ik'], t['constraint']))
        keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.float(k.get('mix', 1)), o.sbyte(k.get('bend', 1)),
                                               o.bool(k.get('compress', 0)), o.bool(k.get('stretch', 0))))
    ts = [t for t in tl if t['kind'] == 'transform']
    o.varint(len(ts))
    for t in ts:
        o.varint(index_of(d['transform'], t['constraint']))
        keys_with_curves(t['keys'], lambda k: [o.float(k['time'])] + [o.float(k.get(m, 1)) for m in (
            'rotate_mix', 'translate_mix', 'scale_mix', 'shear_mix')])
    path_kinds = ['position', 'spacing', 'path_mix']
    groups = grouped(path_kinds, 'constraint', d['path'])
    o.varint(len(groups))
    for c, ts in groups.items():
        o.varint(c)
        o.varint(len(ts))
        for t in ts:
            o.byte(path_kinds.index(t['kind']))
            if t['kind'] == 'path_mix':
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.float(k.get('rotate_mix', 1)),
                                                       o.float(k.get('translate_mix', 1))))
            else:
                keys_with_curves(t['keys'], lambda k: (o.float(k['time']), o.float(k.get('value', 0))))
    ts = [t for t in tl if t['kind'] == 'deform']
    skins = {}
    for t in ts:
        skins.setdefault(index_of(d['skins'], t['skin']), {}).setdefault(index_of(d['slots'], t['slot']), []).append(t)
    o.varint(len(skins))
    for skin, slots in skins.items():
        o.varint(skin)
        o.varint(len(slots))
        for slot, atts in slots.items():
            o.varint(slot)
            o.varint(len(atts))
            for t in atts:
                o.string(t['attachment'])

                def key(k):
                    o.float(k['time'])
                    v = k.get('vertices')
                    if v is None:
                        o.varint(0)
                        return
                    o.varint(len(v))
                    o.varint(k.get('offset', 0))
                    for x in v:
                        o.float(x)
                keys_with_curves(t['keys'], key)
    ts = [t for t in tl if t['kind'] == 'draw_order']
    keys = ts[0]['keys'] if ts else []
    o.varint(len(keys))
    for k in keys:
        o.float(k['time'])
        offsets = k.get('offsets') or []
        o.varint(len(offsets))
        for s, off in offsets:
            o.varint(index_of(d['slots'], s))
            o.varint(off, signed=True)
    ts = [t for t in tl if t['kind'] == 'events']
    keys = ts[0]['keys'] if ts else []
    o.varint(len(keys))
    for k in keys:
        o.float(k['time'])
        e = d['events'][index_of(d['events'], k['name'])]
        o.varint(index_of(d['events'], k['name']))
        o.varint(k.get('int', e.get('int', 0)), signed=True)
        o.float(k.get('float', e.get('float', 0)))
        o.bool('string' in k)
        if 'string' in k:
            o.string(k['string'])
        if e.get('audio'):
            o.float(k.get('volume', 1))
            o.float(k.get('balance', 0))


# ---------------------------------------------------------------- the canonical model and dump
# Both readers below build the same model: plain lists of dump lines' fields.

class Word(str):
    """A fixed word of the dump, printed as it is."""


class Model:
    def __init__(self):
        self.lines = []

    def add(self, tag, *fields):
        out = [tag]
        for f in fields:
            if f is None:
                out.append('-')
            elif isinstance(f, float):
                out.append(num(f))
            elif isinstance(f, Word):
                out.append(str(f))
            elif isinstance(f, str):
                out.append(f.encode('utf-8').hex() if f else '""')
            else:
                out.append(str(f))
        self.lines.append(' '.join(out))

    def text(self):
        return '\n'.join(self.lines) + '\n'


def colour_floats(c):
    return [float(v) / 255 for v in c]


# ---------------------------------------------------------------- independent text reader

def hex_pairs(text, count):
    vals = []
    for i in range(count):
        try:
            vals.append(max(0, int(text[2 * i:2 * i + 2], 16)) / 255)
        except ValueError:
            vals.append(0.0)
    return vals


def read_text(text, scale=1.0):
    j = json.loads(text)
    m = Model()
    sk = j.get('skeleton', {})
    m.add('skeleton', sk.get('hash', ''), sk.get('version', ''), float(sk.get('width', 0)), float(sk.get('height', 0)))
    bones = j['bones']
    names = [b['name'] for b in bones]
    for i, b in enumerate(bones):
        inherit = INHERIT.index(b['inherit']) if b.get('inherit') in INHERIT else 0
        m.add('bone', i, b['name'], names.index(b['parent']) if 'parent' in b else -1,
              f32(b.get('length', 0)) * scale, f32(b.get('x', 0)) * scale, f32(b.get('y', 0)) * scale,
              float(b.get('rotation', 0)), float(b.get('scale_x', 1)), float(b.get('scale_y', 1)),
              float(b.get('shear_x', 0)), float(b.get('shear_y', 0)), inherit)
    slots = j.get('slots', [])
    snames = [s['name'] for s in slots]
    for i, s in enumerate(slots):
        col = hex_pairs(s['color'], 4) if 'color' in s else [1.0] * 4
        dark = hex_pairs(s['dark'], 3) if 'dark' in s else None
        m.add('slot', i, s['name'], names.index(s['bone']), *col, *(dark or [None]), s.get('attachment'),
              BLEND.get(s.get('blend'), 0))
    for i, c in enumerate(j.get('ik', [])):
        m.add('ik', i, c['name'], c.get('order', 0), len(c['bones']), *[names.index(b) for b in c['bones']],
              names.index(c['target']), 1 if c.get('bend_positive', 1) else -1, int(bool(c.get('compress', 0))),
              int(bool(c.get('stretch', 0))), int(bool(c.get('uniform', 0))), float(c.get('mix', 1)))
    for i, c in enumerate(j.get('transform', [])):
        m.add('transform', i, c['name'], c.get('order', 0), len(c['bones']), *[names.index(b) for b in c['bones']],
              names.index(c['target']), int(bool(c.get('local', 0))), int(bool(c.get('relative', 0))),
              float(c.get('rotation', 0)), f32(c.get('x', 0)) * scale, f32(c.get('y', 0)) * scale,
              float(c.get('scale_x', 0)), float(c.get('scale_y', 0)), float(c.get('shear_y', 0)),
              float(c.get('rotate_mix', 1)), float(c.get('translate_mix', 1)), float(c.get('scale_mix', 1)),
              float(c.get('shear_mix', 1)))
    for i, c in enumerate(j.get('path', [])):
        pm = POSITION.index(c.get('position_mode', 'percent'))
        sm = SPACING.index(c.get('spacing_mode', 'length'))
        m.add('path', i, c['name'], c.get('order', 0), len(c['bones']), *[names.index(b) for b in c['bones']],
              snames.index(c['target']), pm, sm, ROTATE.index(c.get('rotate_mode', 'tangent')),
              float(c.get('rotation', 0)), f32(c.get('position', 0)) * (scale if pm == 0 else 1),
              f32(c.get('spacing', 0)) * (scale if sm < 2 else 1), float(c.get('rotate_mix', 1)),
              float(c.get('translate_mix', 1)))
    skins = j.get('skins', {})
    skin_names = list(skins)
    attachments = {}
    for sname, sslots in skins.items():
        for slot, entries in sslots.items():
            for entry, a in entries.items():
                attachments[(sname, snames.index(slot), entry)] = a
    for si, sname in enumerate(skin_names):
        m.add('skin', si, sname, int(sname == DEFAULT_SKIN))
        keys = sorted((k for k in attachments if k[0] == sname), key=lambda k: (k[1], k[2].encode()))
        for k in keys:
            dump_text_attachment(m, j, snames, attachments, k, scale)
    for e_name, e in j.get('events', {}).items():
        audio = e.get('audio')
        m.add('event', e_name, e.get('int', 0), float(e.get('float', 0)), e.get('string'), audio,
              float(e.get('volume', 1)) if audio else None, float(e.get('balance', 0)) if audio else None)
    for name, an in j.get('animations', {}).items():
        dump_text_animation(m, j, name, an, names, snames, skin_names, attachments, scale)
    return m.text()


def text_vertices(a, n, scale):
    v = [float(x) for x in a.get('vertices', [])]
    if len(v) == n:
        return None, [f32(x) * scale for x in v]
    bones, verts, i = [], [], 0
    while i < len(v):
        b = int(v[i])
        bones.append(b)
        for g in range(b):
            bones.append(int(v[i + 1 + g * 4]))
            verts += [f32(v[i + 2 + g * 4]) * scale, f32(v[i + 3 + g * 4]) * scale, v[i + 4 + g * 4]]
        i += 1 + b * 4
    return bones, verts


def add_vertices(m, bones, verts, world_length):
    m.add('  bones', *([None] if bones is None else [len(bones)] + bones))
    m.add('  vertices', len(verts), *[float(x) for x in verts])
    m.add('  world', world_length)


def dump_text_attachment(m, j, snames, attachments, key, scale):
    sname, slot, entry = key
    a = attachments[key]
    kind = KINDS.index(a.get('type', 'region'))
    name = a.get('name', entry)
    col = hex_pairs(a['color'], 4) if 'color' in a else [1.0] * 4
    # A linked mesh is a mesh with a parent: its kind reads as a mesh.
    m.add(' entry', slot, entry, 2 if kind == 3 else kind, name)
    if kind == 0:
        m.add('  region', a.get('path', name), f32(a.get('x', 0)) * scale, f32(a.get('y', 0)) * scale,
              float(a.get('scale_x', 1)), float(a.get('scale_y', 1)), float(a.get('rotation', 0)),
              f32(a.get('width', 32)) * scale, f32(a.get('height', 32)) * scale, *col)
    elif kind in (1, 6):
        n = a.get('vertex_count', 0)
        bones, verts = text_vertices(a, 2 * n, scale)
        if kind == 6:
            m.add('  end', snames.index(a['end']) if a.get('end') in snames else -1)
        add_vertices(m, bones, verts, 2 * n)
    elif kind in (2, 3):
        p = attachments[(a.get('skin', DEFAULT_SKIN), slot, a['parent'])] if 'parent' in a else a
        m.add('  mesh', a.get('path', name), f32(p.get('width', 32)) * scale, f32(p.get('height', 32)) * scale, *col)
        if 'parent' in a:
            m.add('  linked', a['parent'], int(a.get('inherit_deform', 1)))
        uvs = [float(x) for x in p['uvs']]
        bones, verts = text_vertices(p, len(uvs), scale)
        m.add('  triangles', len(p['triangles']), *p['triangles'])
        m.add('  uvs', len(uvs), *uvs)
        add_vertices(m, bones, verts, len(uvs))
        m.add('  hull', p.get('hull', 0), len(p.get('edges', [])), *p.get('edges', []))
    elif kind == 4:
        n = a.get('vertex_count', 0)
        bones, verts = text_vertices(a, 2 * n, scale)
        m.add('  path', int(bool(a.get('closed', 0))), int(bool(a.get('constant_speed', 1))),
              *[f32(x) * scale for x in a.get('lengths', [])[:n // 3]])
        add_vertices(m, bones, verts, 2 * n)
    elif kind == 5:
        m.add('  point', f32(a.get('x', 0)) * scale, f32(a.get('y', 0)) * scale, float(a.get('rotation', 0)), *col)


def bezier_samples(cx1, cy1, cx2, cy2):
    """The curve from (0, 0) to (1, 1) at parameters 0.1 .. 0.9, as x, y pairs."""
    out = []
    for i in range(1, 10):
        t = i / 10
        u = 1 - t
        out += [3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t ** 3, 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t ** 3]
    return out


def curve_fields(k):
    c = k.get('curve')
    if c == 'stepped':
        return [Word('stepped')]
    if isinstance(c, list) and len(c) >= 4:
        return [Word('bezier')] + bezier_samples(*[f32(x) for x in c[:4]])
    return [Word('linear')]


def dump_text_animation(m, j, name, an, names, snames, skin_names, attachments, scale):
    lines = Model()

    def timeline(kind, target, keys, fields, curves=True, extra=()):
        lines.add(' timeline', Word(kind), target, len(keys), *extra)
        for i, k in enumerate(keys):
            extra = curve_fields(k) if curves and i < len(keys) - 1 else []
            lines.add('  key', float(k.get('time', 0)), *fields(k), *extra)
        return max([float(k.get('time', 0)) for k in keys] or [0])

    duration = 0.0
    for slot, ts in an.get('slots', {}).items():
        si = snames.index(slot)
        for kind, keys in ts.items():
            if kind == 'attachment':
                t = timeline('attachment', si, keys, lambda k: [k.get('name')], curves=False)
            elif kind == 'color':
                t = timeline('color', si, keys, lambda k: hex_pairs(k['color'], 4))
            else:
                t = timeline('two_color', si, keys, lambda k: hex_pairs(k['light'], 4) + hex_pairs(k['dark'], 3))
            duration = max(duration, t)
    for bone, ts in an.get('bones', {}).items():
        bi = names.index(bone)
        for kind, keys in ts.items():
            if kind == 'rotate':
                t = timeline('rotate', bi, keys, lambda k: [float(k.get('angle', 0))])
            else:
                s = scale if kind == 'translate' else 1
                t = timeline(kind, bi, keys, lambda k: [f32(k.get('x', 0)) * s, f32(k.get('y', 0)) * s])
            duration = max(duration, t)
    iknames = [c['name'] for c in j.get('ik', [])]
    for c, keys in an.get('ik', {}).items():
        duration = max(duration, timeline('ik', iknames.index(c), keys, lambda k: [
            float(k.get('mix', 1)), 1 if k.get('bend_positive', 1) else -1, int(bool(k.get('compress', 0))),
            int(bool(k.get('stretch', 0)))]))
    tnames = [c['name'] for c in j.get('transform', [])]
    for c, keys in an.get('transform', {}).items():
        duration = max(duration, timeline('transform', tnames.index(c), keys, lambda k: [
            float(k.get(x, 1)) for x in ('rotate_mix', 'translate_mix', 'scale_mix', 'shear_mix')]))
    paths = j.get('path', [])
    pnames = [c['name'] for c in paths]
    for c, ts in an.get('paths', {}).items():
        pi = pnames.index(c)
        pc = paths[pi]
        for kind, keys in ts.items():
            if kind == 'mix':
                t = timeline('path_mix', pi, keys, lambda k: [float(k.get('rotate_mix', 1)),
                                                              float(k.get('translate_mix', 1))])
            elif kind in ('position', 'spacing'):
                scaled = (kind == 'position' and pc.get('position_mode', 'percent') == 'fixed') or \
                    (kind == 'spacing' and pc.get('spacing_mode', 'length') in ('length', 'fixed'))
                s = scale if scaled else 1
                t = timeline(kind, pi, keys, lambda k: [f32(k.get(kind, 0)) * s])
            else:
                continue
            duration = max(duration, t)
    for skin, slots in an.get('deform', {}).items():
        for slot, atts in slots.items():
            si = snames.index(slot)
            for att, keys in atts.items():
                a = attachments[(skin, si, att)]
                src = a
                if 'parent' in a:
                    src = attachments[(a.get('skin', DEFAULT_SKIN), si, a['parent'])]
                n = len(src['uvs']) if a.get('type') in ('mesh', 'linked_mesh') else 2 * src.get('vertex_count', 0)
                bones, verts = text_vertices(src, n, scale)
                count = 2 * len(verts) // 3 if bones is not None else len(verts)

                def fields(k):
                    out = [0.0] * count
                    if 'vertices' in k:
                        off = k.get('offset', 0)
                        for i, x in enumerate(k['vertices']):
                            out[off + i] = f32(x) * scale
                        if bones is None:
                            out = [o + v for o, v in zip(out, verts)]
                    elif bones is None:
                        out = list(verts)
                    return [count] + out
                duration = max(duration, timeline('deform', si, keys, fields, extra=(att,)))
    order = an.get('draw_order', an.get('draworder'))
    if order is not None:
        def fields(k):
            if 'offsets' not in k:
                return [None]
            return draw_order([(snames.index(o['slot']), o['offset']) for o in k['offsets']], len(snames))
        duration = max(duration, timeline('draw_order', -1, order, fields, curves=False))
    events = an.get('events')
    if events is not None:
        defs = j.get('events', {})

        def fields(k):
            e = defs[k['name']]
            audio = e.get('audio')
            return [list(defs).index(k['name']), k.get('int', e.get('int', 0)), float(k.get('float', e.get('float', 0))),
                    k.get('string', e.get('string')), float(k.get('volume', 1)) if audio else None,
                    float(k.get('balance', 0)) if audio else None]
        duration = max(duration, timeline('events', -1, events, fields, curves=False))
    m.add('animation', name, duration, len([x for x in lines.lines if x.startswith(' timeline')]))
    m.lines += lines.lines


def draw_order(offsets, n):
    order = [-1] * n
    unchanged = []
    original = 0
    for slot, off in offsets:
        while original != slot:
            unchanged.append(original)
            original += 1
        order[original + off] = original
        original += 1
    while original < n:
        unchanged.append(original)
        original += 1
    for i in range(n - 1, -1, -1):
        if order[i] == -1:
            order[i] = unchanged.pop()
    return order


# ---------------------------------------------------------------- independent binary reader

class In:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError('cut short')
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def byte(self): return self.take(1)[0]
    def sbyte(self): return struct.unpack('>b', self.take(1))[0]
    def bool(self): return int(self.byte() != 0)
    def int(self): return struct.unpack('>i', self.take(4))[0]
    def float(self): return struct.unpack('>f', self.take(4))[0]

    def varint(self, signed=False):
        v = 0
        for i in range(5):
            b = self.byte()
            v |= (b & 0x7F if i < 4 else b) << (7 * i)
            if not b & 0x80:
                break
        v &= 0xFFFFFFFF
        if signed:
            v = (v >> 1) ^ -(v & 1)
        elif v >= 0x80000000:
            v -= 1 << 32
        return v

    def string(self):
        n = self.varint()
        if n == 0:
            return None
        return self.take(n - 1).decode('utf-8')

    def colour(self): return [b / 255 for b in self.take(4)]
    def shorts(self): return [struct.unpack('>H', self.take(2))[0] for _ in range(self.varint())]


def read_binary(data, scale=1.0):
    r = In(data)
    m = Model()
    h, v = r.string(), r.string()
    w, hh = r.float(), r.float()
    ne = r.bool()
    m.add('skeleton', h or '', v or '', w, hh)
    if ne:
        r.take(4)
        r.string()
        r.string()
    nb = r.varint()
    for i in range(nb):
        name = r.string()
        parent = r.varint() if i else -1
        rot, x, y, sx, sy, shx, shy, ln = [r.float() for _ in range(8)]
        inherit = r.varint()
        if ne:
            r.take(4)
        m.add('bone', i, name, parent, ln * scale, x * scale, y * scale, rot, sx, sy, shx, shy,
              inherit if 0 <= inherit <= 4 else 0)
    slots = []
    for i in range(r.varint()):
        name = r.string()
        bone = r.varint()
        col = r.colour()
        a, rr, g, b = r.take(4)
        dark = None if (a, rr, g, b) == (255, 255, 255, 255) else [rr / 255, g / 255, b / 255]
        att = r.string()
        blend = r.varint()
        slots.append(name)
        m.add('slot', i, name, bone, *col, *(dark or [None]), att, blend)
    for i in range(r.varint()):
        name = r.string()
        order = r.varint()
        bones = [r.varint() for _ in range(r.varint())]
        target = r.varint()
        mix = r.float()
        bend = r.sbyte()
        m.add('ik', i, name, order, len(bones), *bones, target, bend, r.bool(), r.bool(), r.bool(), mix)
    for i in range(r.varint()):
        name = r.string()
        order = r.varint()
        bones = [r.varint() for _ in range(r.varint())]
        target = r.varint()
        local, rel = r.bool(), r.bool()
        rot, x, y, sx, sy, shy, rm, tm, sm, shm = [r.float() for _ in range(10)]
        m.add('transform', i, name, order, len(bones), *bones, target, local, rel, rot, x * scale, y * scale, sx, sy,
              shy, rm, tm, sm, shm)
    paths = []
    for i in range(r.varint()):
        name = r.string()
        order = r.varint()
        bones = [r.varint() for _ in range(r.varint())]
        target = r.varint()
        pm, sm, rm = r.varint(), r.varint(), r.varint()
        rot, pos, sp, rmix, tmix = [r.float() for _ in range(5)]
        paths.append((pm, sm))
        m.add('path', i, name, order, len(bones), *bones, target, pm, sm, rm, rot, pos * (scale if pm == 0 else 1),
              sp * (scale if sm < 2 else 1), rmix, tmix)
    skins = []
    first = read_binary_skin(r, DEFAULT_SKIN, ne, scale)
    if first is not None:
        skins.append(first)
    for _ in range(r.varint()):
        name = r.string()
        skins.append(read_binary_skin(r, name, ne, scale))
    lookup = {}
    for si, (sname, entries) in enumerate(skins):
        for slot, entry, a in entries:
            lookup[(si, slot, entry)] = a
    skin_names = [s[0] for s in skins]
    for si, (sname, entries) in enumerate(skins):
        m.add('skin', si, sname, int(sname == DEFAULT_SKIN))
        for slot, entry, a in sorted(entries, key=lambda e: (e[0], e[1].encode())):
            if a['kind'] == 3:
                parent_skin = skin_names.index(a['skin']) if a['skin'] is not None else 0
                a = dict(a, parent_attachment=lookup[(parent_skin, slot, a['parent'])])
            dump_binary_attachment(m, slot, entry, a)
    events = []
    for _ in range(r.varint()):
        name = r.string()
        iv = r.varint(signed=True)
        fv = r.float()
        s = r.string()
        audio = r.string()
        vol, bal = (r.float(), r.float()) if audio else (None, None)
        events.append(dict(name=name, int=iv, float=fv, string=s, audio=audio))
        m.add('event', name, iv, fv, s, audio, vol, bal)
    for _ in range(r.varint()):
        name = r.string()
        read_binary_animation(r, m, name, slots, skins, lookup, events, paths, scale)
    return m.text()


def read_binary_vertices(r, n, scale):
    if not r.bool():
        return None, [r.float() * scale for _ in range(2 * n)]
    bones, verts = [], []
    for _ in range(n):
        b = r.varint()
        bones.append(b)
        for _ in range(b):
            bones.append(r.varint())
            verts += [r.float() * scale, r.float() * scale, r.float()]
    return bones, verts


def read_binary_skin(r, name, ne, scale):
    n = r.varint()
    if n == 0 and name == DEFAULT_SKIN:
        return None
    entries = []
    for _ in range(n):
        slot = r.varint()
        for _ in range(r.varint()):
            entry = r.string()
            a = read_binary_attachment(r, entry, ne, scale)
            if a is not None:
                entries.append((slot, entry, a))
    return (name, entries)


def read_binary_attachment(r, entry, ne, scale):
    name = r.string() or entry
    kind = r.byte()
    a = dict(kind=kind, name=name)
    if kind == 0:
        a['path'] = r.string() or name
        rot, x, y, sx, sy, w, h = [r.float() for _ in range(7)]
        a.update(rotation=rot, x=x * scale, y=y * scale, sx=sx, sy=sy, w=w * scale, h=h * scale, color=r.colour())
    elif kind in (1, 6):
        if kind == 6:
            a['end'] = r.varint()
        n = r.varint()
        a['bones'], a['vertices'] = read_binary_vertices(r, n, scale)
        a['world'] = 2 * n
        if ne:
            r.take(4)
    elif kind == 2:
        a['path'] = r.string() or name
        a['color'] = r.colour()
        n = r.varint()
        a['uvs'] = [r.float() for _ in range(2 * n)]
        a['triangles'] = r.shorts()
        a['bones'], a['vertices'] = read_binary_vertices(r, n, scale)
        a['hull'] = r.varint() * 2
        a['edges'] = []
        a['w'] = a['h'] = 32 * scale
        if ne:
            a['edges'] = r.shorts()
            a['w'], a['h'] = r.float() * scale, r.float() * scale
    elif kind == 3:
        a['path'] = r.string() or name
        a['color'] = r.colour()
        a['skin'] = r.string()
        a['parent'] = r.string()
        a['inherit'] = r.bool()
        a['w'] = a['h'] = 32 * scale
        if ne:
            a['w'], a['h'] = r.float() * scale, r.float() * scale
    elif kind == 4:
        a['closed'], a['constant'] = r.bool(), r.bool()
        n = r.varint()
        a['bones'], a['vertices'] = read_binary_vertices(r, n, scale)
        a['world'] = 2 * n
        a['lengths'] = [r.float() * scale for _ in range(n // 3)]
        if ne:
            r.take(4)
    elif kind == 5:
        a['rotation'], x, y = r.float(), r.float(), r.float()
        a['x'], a['y'] = x * scale, y * scale
        a['color'] = r.colour() if ne else [1.0] * 4
    else:
        return None
    return a


def dump_binary_attachment(m, slot, entry, a):
    kind = a['kind']
    m.add(' entry', slot, entry, 2 if kind == 3 else kind, a['name'])
    if kind == 0:
        m.add('  region', a['path'], a['x'], a['y'], a['sx'], a['sy'], a['rotation'], a['w'], a['h'], *a['color'])
    elif kind in (1, 6):
        if kind == 6:
            m.add('  end', a['end'])
        add_vertices(m, a['bones'], a['vertices'], a['world'])
    elif kind in (2, 3):
        p = a['parent_attachment'] if kind == 3 else a
        m.add('  mesh', a['path'], p['w'], p['h'], *a['color'])
        if kind == 3:
            m.add('  linked', a['parent'], a['inherit'])
        m.add('  triangles', len(p['triangles']), *p['triangles'])
        m.add('  uvs', len(p['uvs']), *p['uvs'])
        add_vertices(m, p['bones'], p['vertices'], len(p['uvs']))
        m.add('  hull', p['hull'], len(p['edges']), *p['edges'])
    elif kind == 4:
        m.add('  path', a['closed'], a['constant'], *a['lengths'])
        add_vertices(m, a['bones'], a['vertices'], a['world'])
    elif kind == 5:
        m.add('  point', a['x'], a['y'], a['rotation'], *a['color'])


def read_binary_curve(r):
    c = r.byte()
    if c == 1:
        return [Word('stepped')]
    if c == 2:
        return [Word('bezier')] + bezier_samples(*[r.float() for _ in range(4)])
    return [Word('linear')]


def read_binary_animation(r, m, name, slots, skins, lookup, events, paths, scale):
    lines = Model()
    duration = [0.0]

    def timeline(kind, target, read_key, curves=True, extra=()):
        n = r.varint()
        lines.add(' timeline', Word(kind), target, n, *extra)
        for i in range(n):
            time = r.float()
            fields = read_key()
            extra = read_binary_curve(r) if curves and i < n - 1 else []
            lines.add('  key', time, *fields, *extra)
            duration[0] = max(duration[0], time)

    kinds = ['attachment', 'color', 'two_color']
    for _ in range(r.varint()):
        slot = r.varint()
        for _ in range(r.varint()):
            t = r.byte()
            if t == 0:
                timeline('attachment', slot, lambda: [r.string()], curves=False)
            elif t == 1:
                timeline('color', slot, lambda: r.colour())
            elif t == 2:
                timeline('two_color', slot, lambda: r.colour() + [b / 255 for b in r.take(4)[1:]])
            else:
                raise ValueError('slot timeline %d' % t)
    kinds = ['rotate', 'translate', 'scale', 'shear']
    for _ in range(r.varint()):
        bone = r.varint()
        for _ in range(r.varint()):
            t = r.byte()
            if t == 0:
                timeline('rotate', bone, lambda: [r.float()])
            else:
                s = scale if t == 1 else 1
                timeline(kinds[t], bone, lambda: [r.float() * s, r.float() * s])
    for _ in range(r.varint()):
        c = r.varint()
        timeline('ik', c, lambda: [r.float(), r.sbyte(), r.bool(), r.bool()])
    for _ in range(r.varint()):
        c = r.varint()
        timeline('transform', c, lambda: [r.float() for _ in range(4)])
    for _ in range(r.varint()):
        c = r.varint()
        pm, sm = paths[c]
        for _ in range(r.varint()):
            t = r.byte()
            if t == 2:
                timeline('path_mix', c, lambda: [r.float(), r.float()])
            else:
                s = scale if (t == 0 and pm == 0) or (t == 1 and sm < 2) else 1
                timeline(['position', 'spacing'][t], c, lambda: [r.float() * s])
    for _ in range(r.varint()):
        skin = r.varint()
        for _ in range(r.varint()):
            slot = r.varint()
            for _ in range(r.varint()):
                att = r.string()
                a = lookup[(skin, slot, att)]
                if a['kind'] == 3:
                    a = a['parent_attachment']
                weighted = a['bones'] is not None
                verts = a['vertices']
                count = 2 * len(verts) // 3 if weighted else len(verts)

                def key():
                    end = r.varint()
                    out = [0.0] * count
                    if end:
                        start = r.varint()
                        for i in range(end):
                            out[start + i] = r.float() * scale
                        if not weighted:
                            out = [o + v for o, v in zip(out, verts)]
                    elif not weighted:
                        out = list(verts)
                    return [count] + out
                timeline('deform', slot, key, extra=(att,))
    n = r.varint()
    if n:
        lines.add(' timeline', Word('draw_order'), -1, n)
        for _ in range(n):
            time = r.float()
            k = r.varint()
            offsets = [(r.varint(), r.varint(signed=True)) for _ in range(k)]
            lines.add('  key', time, *(draw_order(offsets, len(slots)) if k else [None]))
            duration[0] = max(duration[0], time)
    n = r.varint()
    if n:
        lines.add(' timeline', Word('events'), -1, n)
        for _ in range(n):
            time = r.float()
            ei = r.varint()
            e = events[ei]
            iv = r.varint(signed=True)
            fv = r.float()
            s = r.string() if r.bool() else e['string']
            vol, bal = (r.float(), r.float()) if e['audio'] else (None, None)
            lines.add('  key', time, ei, iv, fv, s, vol, bal)
            duration[0] = max(duration[0], time)
    m.add('animation', name, duration[0], len([x for x in lines.lines if x.startswith(' timeline')]))
    m.lines += lines.lines


# ---------------------------------------------------------------- command line

def main(argv):
    scale = 1.0
    if '--scale' in argv:
        i = argv.index('--scale')
        scale = float(argv[i + 1])
        del argv[i:i + 2]
    if argv[1] == 'names':
        print('\n'.join(FIXTURES))
    elif argv[1] == 'write':
        d = FIXTURES[argv[2]]()
        with open('%s/%s.json' % (argv[3], argv[2]), 'w') as f:
            f.write(write_text(d))
        with open('%s/%s.skel' % (argv[3], argv[2]), 'wb') as f:
            f.write(write_binary(d))
    elif argv[1] == 'dump':
        data = open(argv[2], 'rb').read()
        sys.stdout.write(read_text(data.decode('utf-8'), scale) if argv[2].endswith('.json')
                         else read_binary(data, scale))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
