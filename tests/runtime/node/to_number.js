// Reads a JSON array of texts and prints, one per line, Number(text) as the 16 hexadecimal digits
// of its bit pattern (so -0, NaN and the infinities compare exactly).
const fs = require('fs');
const texts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const view = new DataView(new ArrayBuffer(8));
const out = [];
for (const text of texts) {
    const x = Number(text);
    view.setFloat64(0, Number.isNaN(x) ? NaN : x);
    out.push(Number.isNaN(x) ? 'nan' : view.getBigUint64(0).toString(16).padStart(16, '0'));
}
process.stdout.write(out.join('\n') + '\n');
