// tests/support/node/oracle.js: evaluates a batch of expressions for the oracle harness (tests/support/oracle.h).
// Input: the first line is the prelude, every further line one expression, each as a JSON string.
// The prelude runs first; the expressions then run in order in the same global scope, so earlier
// ones may change what later ones see.
// Output: one line per expression:
//   n <16 hex digits>       a number by its bit pattern
//   s <hex bytes>           a string as UTF-8
//   b 0|1                   a boolean
//   u / z                   undefined / null
//   o <hex bytes>           an object (functions included) by its class, from Object.prototype.toString
//   t <hex name> <hex msg>  a thrown value: its name and message (a thrown non-error: empty name, its text)
//   x <hex bytes>           anything else, described
'use strict';
const fs = require('fs');
const vm = require('vm');

const hex = (s) => Buffer.from(String(s), 'utf8').toString('hex');
const view = new DataView(new ArrayBuffer(8));
const encode = (v) => {
    switch (typeof v) {
    case 'number':
        view.setFloat64(0, v);
        return 'n ' + view.getBigUint64(0).toString(16).padStart(16, '0');
    case 'string': return 's ' + hex(v);
    case 'boolean': return 'b ' + (v ? '1' : '0');
    case 'undefined': return 'u';
    case 'object':
        if (v === null) return 'z';
        return 'o ' + hex(Object.prototype.toString.call(v).slice(8, -1));
    case 'function': return 'o ' + hex('Function');
    default: return 'x ' + hex(typeof v + ':' + String(v));
    }
};
const thrown = (e) => {
    if (e !== null && typeof e === 'object' && 'name' in e) return 't ' + hex(e.name) + ' ' + hex(e.message);
    return 't  ' + hex(String(e));
};

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
vm.runInThisContext(JSON.parse(lines[0]));
const out = [];
for (let i = 1; i < lines.length; ++i) {
    try {
        out.push(encode(vm.runInThisContext(JSON.parse(lines[i]))));
    } catch (e) {
        out.push(thrown(e));
    }
}
process.stdout.write(out.join('\n') + '\n');
