# tests/runtime/python/value_format_decoder.py: an independent reader of the binary value format.
#
# Input: lines of hex bytes, each holding one value written by the player. Output: one line per
# input line, the value as tokens (the test writes the same tokens from the value itself):
#   k<8 hex>   a kind word written alone (undefined, object, null, iterator, unset, marked kinds...)
#   r<16 hex>  a real, b<16 hex> a bool: the double's bits
#   s<hex>     a string: its bytes
#   A<n>       an array of n rows, each  R<m>  followed by its m values
#   p<16 hex>  a pointer: the whole 64-bit payload
#   i<n>       an int32, l<n> an int64
# A line that does not decode to exactly one value ends in "ERROR".
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        n = struct.calcsize(fmt)
        if self.at + n > len(self.data):
            raise ValueError('truncated')
        v = struct.unpack_from(fmt, self.data, self.at)[0]
        self.at += n
        return v

    def text(self):
        end = self.data.index(0, self.at)
        t = self.data[self.at:end]
        self.at = end + 1
        return t

    def value(self, out):
        kind = self.take('<i') & 0xFFFFFFFF
        if kind == 0:
            out.append('r%016x' % self.take('<Q'))
        elif kind == 13:
            out.append('b%016x' % self.take('<Q'))
        elif kind == 1:
            out.append('s' + self.text().hex())
        elif kind == 2:
            rows = self.take('<i')
            out.append('A%d' % rows)
            for _ in range(rows):
                items = self.take('<i')
                out.append('R%d' % items)
                for _ in range(items):
                    self.value(out)
        elif kind == 3:
            out.append('p%016x' % self.take('<Q'))
        elif kind == 7:
            out.append('i%d' % self.take('<i'))
        elif kind == 10:
            out.append('l%d' % self.take('<q'))
        else:
            out.append('k%08x' % kind)


lines = []
with open(sys.argv[1]) as f:
    for line in f:
        line = line.strip()
        if not line:
            continue
        r = Reader(bytes.fromhex(line))
        out = []
        try:
            r.value(out)
            if r.at != len(r.data):
                out.append('ERROR')
        except (ValueError, struct.error):
            out.append('ERROR')
        lines.append(' '.join(out))
sys.stdout.write('\n'.join(lines) + '\n')
