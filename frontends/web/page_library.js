// The program's calls to the page (declared in page.h), for emcc --js-library. Each hands over to
// Module.zemHost, the page's object for this run (page/zem_web.js), with views of the program's
// memory taken at the call, since the memory may have grown since the last one.
mergeInto(LibraryManager.library, {
  zem_present: function (pixels, rowChanged) {
    var first = pixels >> 2;
    Module["zemHost"].present(
      HEAPU32.subarray(first, first + 720 * 400),
      HEAPU8.subarray(rowChanged, rowChanged + 400),
    );
  },

  zem_wait_frame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module["zemHost"].waitFrame(wakeUp);
    });
  },

  zem_audio_wanted: function () {
    return Module["zemHost"].audioWanted();
  },

  zem_audio: function (samples, count) {
    var first = samples >> 1;
    Module["zemHost"].audio(HEAP16.subarray(first, first + count));
  },

  zem_take_key: function (name, size) {
    var key = Module["zemHost"].takeKey();
    if (key === null) return 0;
    stringToUTF8(key, name, size);
    return 1;
  },

  zem_quit_requested: function () {
    return Module["zemHost"].quitRequested();
  },

  zem_save_file: function (name, data, length) {
    var fileName = UTF8ToString(name);
    var bytes = HEAPU8.slice(data, data + length);
    return Asyncify.handleSleep(function (wakeUp) {
      Module["zemHost"].saveFile(fileName, bytes).then(wakeUp, function () {
        wakeUp(0);
      });
    });
  },

  // A text for the program: UTF-8 in memory of its own (NUL characters kept, the length beside it).
  $ZemText: function (text, length) {
    if (text === null) return 0;
    var size = lengthBytesUTF8(text);
    var at = _malloc(size + 1);
    stringToUTF8(text, at, size + 1);
    HEAP32[length >> 2] = size;
    return at;
  },

  zem_fetch: function (url, limit) {
    var address = UTF8ToString(url);
    return Asyncify.handleSleep(function (wakeUp) {
      Module["zemHost"].fetch(address, limit).then(wakeUp, function () {
        wakeUp(-1);
      });
    });
  },

  zem_fetched: function (into, size) {
    var fetched = Module["zemHost"].fetched();
    if (typeof fetched === "string") {
      stringToUTF8(fetched, into, size);
    } else {
      HEAPU8.set(fetched.subarray(0, size), into);
    }
  },

  zem_page_query__deps: ["$ZemText"],
  zem_page_query: function (length) {
    return ZemText(Module["zemHost"].pageQuery(), length);
  },

  zem_option__deps: ["$ZemText"],
  zem_option: function (name, length) {
    return ZemText(Module["zemHost"].option(UTF8ToString(name)), length);
  },

  zem_script_text__deps: ["$ZemText"],
  zem_script_text: function (length) {
    return ZemText(Module["zemHost"].scriptText(), length);
  },

  zem_output: function (name, data, length) {
    Module["zemHost"].output(UTF8ToString(name), HEAPU8.slice(data, data + length));
  },

  zem_output_screenshot: function (name, pixels) {
    var first = pixels >> 2;
    Module["zemHost"].outputScreenshot(UTF8ToString(name), HEAPU32.slice(first, first + 720 * 400));
  },

  zem_dump_requested: function () {
    return Module["zemHost"].dumpRequested() ? 1 : 0;
  },

  zem_frame_hash: function (hex) {
    Module["zemHost"].frameHash(UTF8ToString(hex));
  },

  zem_exit: function (status, message) {
    Module["zemHost"].exit(status, UTF8ToString(message));
  },
});
