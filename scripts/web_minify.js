// Shrinks the page's text files in the site folder, in place:
//   - index.js (emscripten's glue, with app/web/pre.js in it): terser (Debian's
//     node-terser) compresses it and gives its own names short ones. Names that other
//     scripts use are kept: Module (shell.html sets it up before this script runs and
//     calls into it) and AL (the sound's contexts, which the browser test reads).
//   - index.html: its comments go, and its inline scripts are compressed with their
//     top-level names kept (index.js reads tarvionMarks, the browser test tarvion).
//   node scripts/web_minify.js build/web/site
'use strict';
const fs = require('fs');
const path = require('path');
const { minify } = require('terser');

async function glue(file) {
  const out = await minify(fs.readFileSync(file, 'utf8'), {
    compress: { passes: 2 },
    mangle: { toplevel: true, reserved: ['Module', 'AL'] },
    format: { comments: false },
  });
  fs.writeFileSync(file, out.code);
}

async function page(file) {
  let html = fs.readFileSync(file, 'utf8').replace(/<!--[\s\S]*?-->\n?/g, '');
  html = html.replace(/(<style>)([\s\S]*?)(<\/style>)/g, (all, open, css, close) =>
    open + css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\s*\n\s*/g, '\n').trim() + close);
  const parts = html.split(/(<script>[\s\S]*?<\/script>)/);
  for (let i = 1; i < parts.length; i += 2) {
    const body = parts[i].slice('<script>'.length, -'</script>'.length);
    const out = await minify(body, { compress: { passes: 2 }, mangle: true, format: { comments: false } });
    parts[i] = '<script>' + out.code + '</script>';
  }
  fs.writeFileSync(file, parts.join(''));
}

const site = process.argv[2];
Promise.all([glue(path.join(site, 'index.js')), page(path.join(site, 'index.html'))]).catch((err) => {
  console.error('web_minify.js: ' + site + ': ' + err.message);
  process.exit(1);
});
