// tests/vm/node/operators.js: evaluates operator cases with node, one line per case.
// Input lines: "op<TAB>left<TAB>right" with operands encoded as n:<number> s:<text> b:1|0 u (undefined) z (null).
// Output lines: the result encoded the same way (n:-0 for negative zero).
const fs = require('fs');
const decode = (t) => {
    if (t === 'u') return undefined;
    if (t === 'z') return null;
    const body = t.slice(2);
    switch (t[0]) {
    case 'n': return Number(body);
    case 's': return body;
    case 'b': return body === '1';
    }
    throw new Error('bad operand ' + t);
};
const encode = (v) => {
    if (typeof v === 'number') return 'n:' + (Object.is(v, -0) ? '-0' : String(v));
    if (typeof v === 'string') return 's:' + v;
    if (typeof v === 'boolean') return 'b:' + (v ? '1' : '0');
    return 'x:' + String(v);
};
const ops = {
    '+': (a, b) => a + b, '-': (a, b) => a - b, '*': (a, b) => a * b, '/': (a, b) => a / b,
    '%': (a, b) => a % b, '&': (a, b) => a & b, '|': (a, b) => a | b, '^': (a, b) => a ^ b,
    '<<': (a, b) => a << b, '>>': (a, b) => a >> b, '>>>': (a, b) => a >>> b,
    'neg': (a) => -a, 'plus': (a) => +a, '!': (a) => !a, '~': (a) => ~a,
    '<': (a, b) => a < b, '>': (a, b) => a > b, '<=': (a, b) => a <= b, '>=': (a, b) => a >= b,
    '==': (a, b) => a == b, '!=': (a, b) => a != b, '===': (a, b) => a === b, '!==': (a, b) => a !== b,
    'bool': (a) => Boolean(a), 'num': (a) => Number(a),
};
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const line of lines) {
    const [op, l, r] = line.split('\t');
    out.push(encode(ops[op](decode(l), r === undefined ? undefined : decode(r))));
}
process.stdout.write(out.join('\n') + '\n');
