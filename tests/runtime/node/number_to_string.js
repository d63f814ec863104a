// Prints String(x) for each double given as 16 hexadecimal digits (its bit pattern), one per line.
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const view = new DataView(new ArrayBuffer(8));
const out = [];
for (const line of lines) {
    view.setBigUint64(0, BigInt('0x' + line));
    out.push(String(view.getFloat64(0)));
}
process.stdout.write(out.join('\n') + '\n');
