// Shrinks the page's JavaScript (emscripten's glue, with app/web/pre.js in it) in place:
// terser (Debian's node-terser) compresses it and gives its own names short ones. Names
// that other scripts use are kept: Module (shell.html sets it up before this script
// runs and calls into it) and AL (the sound's contexts, which the browser test reads).
//   node scripts/web_minify.js build/web/site/index.js
'use strict';
const fs = require('fs');
const { minify } = require('terser');

const file = process.argv[2];
const source = fs.readFileSync(file, 'utf8');
minify(source, {
  compress: { passes: 2 },
  mangle: { toplevel: true, reserved: ['Module', 'AL'] },
  format: { comments: false },
}).then((out) => {
  fs.writeFileSync(file, out.code);
}, (err) => {
  console.error('web_minify.js: ' + file + ': ' + err.message);
  process.exit(1);
});
