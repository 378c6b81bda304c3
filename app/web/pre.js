// Runs before the game's main(): the app-data folder /data lives in IndexedDB.
//
// Loading: main() waits until the stored files are back in memory.
// Saving: the game writes to memory; a watcher looks every 250 ms for files changed
// since the last save and writes the folder back to IndexedDB, so a change (each store
// commit) is persisted within about a second. Hiding or leaving the page saves at once.
//
// The stored files are asked for as soon as the script has run (preInit), while the
// code still compiles, rather than once it has (preRun).
if (typeof tarvionMark === 'function') tarvionMark('script');
Module.preInit = Module.preInit || [];
Module.preInit.push(function () {
  if (typeof tarvionMark === 'function') tarvionMark('preInit');
  var dir = '/data';
  FS.mkdir(dir);
  var persistent = typeof indexedDB !== 'undefined';
  if (!persistent) return;  // no IndexedDB (a private window on some browsers): memory only
  FS.mount(IDBFS, {}, dir);
  addRunDependency('tarvion-data');
  // A folder that could not be read back is never saved over: saving mirrors memory
  // into IndexedDB, and would delete the player's stored files. One retry first.
  var loadFailed = false;
  function load(retries) {
    FS.syncfs(true, function (err) {
      if (err && retries > 0) return load(retries - 1);
      if (err) {
        loadFailed = true;
        console.warn('tarvion: could not load saved data, so this visit is not saved: ' + err);
      }
      if (typeof tarvionMark === 'function') tarvionMark('savedData');
      removeRunDependency('tarvion-data');
    });
  }
  load(1);

  // What the folder holds now: every file's path, size and modification time.
  function signature(path) {
    var out = '';
    var names;
    try { names = FS.readdir(path); } catch (e) { return ''; }
    names.sort();
    for (var i = 0; i < names.length; ++i) {
      if (names[i] === '.' || names[i] === '..') continue;
      var p = path + '/' + names[i];
      var st = FS.stat(p);
      out += FS.isDir(st.mode) ? signature(p) : p + ':' + st.size + ':' + st.mtime.getTime() + ';';
    }
    return out;
  }
  var saved = null, saving = false, again = false;
  function save() {
    if (loadFailed) return;
    if (saving) { again = true; return; }
    var now = signature(dir);
    if (now === saved) return;
    saving = true;
    FS.syncfs(false, function (err) {
      saving = false;
      if (err) console.warn('tarvion: could not save data: ' + err);
      else saved = now;
      Module.tarvionSaves = (Module.tarvionSaves || 0) + 1;
      if (again) { again = false; save(); }
    });
  }
  Module.tarvionSave = save;
  addOnPostRun(function () {
    saved = signature(dir);
    setInterval(save, 250);
  });
  addEventListener('pagehide', save);
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') save();
  });
});
