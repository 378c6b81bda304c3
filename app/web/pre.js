// Runs before the game's main(): the app-data folder /data lives in IndexedDB.
//
// Loading: main() waits until the stored files are back in memory.
// Saving: the game writes to memory; a watcher looks every 250 ms for files changed
// since the last save and writes the folder back to IndexedDB, so a change (each store
// commit) is persisted within about a second. Hiding or leaving the page saves at once.
// A save that fails is tried again after 1 s, then 2, 4 ... up to a minute apart, and
// the game shows that progress is not being saved (StoreNotice) until one lands.
//
// The stored files are asked for as soon as the script has run (preInit), while the
// code still compiles, rather than once it has (preRun).
if (typeof tarvionMark === 'function') tarvionMark('script');
Module.preInit = Module.preInit || [];
Module.preInit.push(function () {
  if (typeof tarvionMark === 'function') tarvionMark('preInit');
  var dir = '/data';
  FS.mkdir(dir);
  // Why the folder is not being kept, "" while it is, handed to the game (main.cpp),
  // which tells the player; one found before the game runs is handed on once it does.
  function tell(problem) { Module.ccall('tarvion_save_problem', null, ['string'], [problem]); }
  function report(problem) {
    if (Module.tarvionSaveProblem === problem) return;
    Module.tarvionSaveProblem = problem;
    if (Module.calledRun) tell(problem);
  }
  Module.tarvionSaveProblem = '';
  addOnPostRun(function () { if (Module.tarvionSaveProblem) tell(Module.tarvionSaveProblem); });
  var persistent = typeof indexedDB !== 'undefined' && indexedDB !== null;
  if (!persistent) {  // no IndexedDB (a private window on some browsers): memory only
    report('this browser keeps no data for the page');
    return;
  }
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
        report('the saved data could not be read back');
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
  var failures = 0, retryAt = 0;  // after a failed save: how many in a row, and when to try again
  function save(now) {
    if (loadFailed) return;
    if (saving) { again = true; return; }
    var state = signature(dir);
    if (state === saved) return;
    if (!now && performance.now() < retryAt) return;
    saving = true;
    Module.tarvionSaveAttempts = (Module.tarvionSaveAttempts || 0) + 1;
    var answered = false;
    function done(err) {
      if (answered) return;  // IDBFS may answer once per failed file
      answered = true;
      clearTimeout(noAnswer);
      saving = false;
      if (err) {
        console.warn('tarvion: could not save data: ' + err);
        failures++;
        retryAt = performance.now() + Math.min(1000 * Math.pow(2, failures - 1), 60000);
        var full = err && (err.name === 'QuotaExceededError' || /quota|full/i.test(String(err)));
        report(full ? "the browser's storage is full" : "the browser's storage failed");
      } else {
        saved = state;
        failures = 0;
        retryAt = 0;
        report('');
      }
      Module.tarvionSaves = (Module.tarvionSaves || 0) + 1;
      if (again) { again = false; save(); }
    }
    // A write that IndexedDB refuses later on (a full disk aborts the transaction) is
    // never answered by IDBFS: after a few seconds it counts as failed.
    var noAnswer = setTimeout(function () { done(new Error('no answer from IndexedDB')); }, 5000);
    FS.syncfs(false, done);
  }
  Module.tarvionSave = function () { save(true); };
  addOnPostRun(function () {
    saved = signature(dir);
    setInterval(save, 250);
  });
  // Leaving or hiding the page saves at once, whatever the wait after a failure.
  addEventListener('pagehide', function () { save(true); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') save(true);
  });
});
