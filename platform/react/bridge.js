// Runs in the host page before anything else: injected at document start
// into the top-level document at the app's own page only, never into a frame.
// It gives the script the globals React Native's own script side expects of
// its host:
//   __turboModuleProxy(name)   the module object, or null for a name no
//                              package announced; each method returns a Promise
//   nativeModuleProxy          the same objects, by property name
//   RN$registerCallableModule(name, factory)
// and keeps, out of the script's way, the host's end of the bridge
// (__tavrone): events, starting the application.
//
// Every message to the native side carries this run's secret, which lives in
// this closure only: no other script, in this page or a frame, can read it,
// and the native side drops any message without it. What the native side
// sends back is data: a call's result is the answer to its message (a string
// as it is, anything else as JSON text), an event is a function call with the
// event's arguments as JSON text.
//
// A short message is one JSON text, and every answer one string (see
// answerOf): each script value that crosses costs the native side a call
// into its script engine, so as few as possible cross.
//
// A text longer than a piece crosses in pieces, one message each, so that no
// step of the way between the processes copies it whole: an argument goes
// ahead of its call ("part", each sent once the one before has arrived),
// and a long answer comes with its first piece and a number to fetch the
// rest by ("more").
//
// The native side puts in the configuration below:
//   {"modules": {"Name": ["method", ...]}, "componentName": "...",
//    "secret": "...", "limit": bytes a call may carry,
//    "piece": UTF-16 units a piece holds, "short": the longest message
//    sent as one JSON text, "oversize": the refusal of a call over the
//    limit, "bundleId": "..."}.
(function () {
  'use strict';
  const config = __TAVRONE_CONFIG__;
  const secret = config.secret;
  // Taken now, before any of the page's scripts could replace them.
  const handler = window.webkit.messageHandlers.tavrone;
  const postMessage = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  // A short answer comes as one string: a digit (1 when resolved, +2 when
  // the text is JSON), the number of the rest when the text goes in pieces,
  // ";", the text; taken apart into [resolved, text, encoded, more], the
  // form in which a long answer comes.
  const answerOf = (answer) => {
    if (typeof answer !== 'string') return answer;
    const flags = answer.charCodeAt(0) - 48;
    const end = answer.indexOf(';');
    return [(flags & 1) !== 0, answer.slice(end + 1), (flags & 2) !== 0, end > 1 ? +answer.slice(1, end) : 0];
  };
  const post = (message) => postMessage(message).then(answerOf);
  const send = (kind, a, b, c, d) => post([secret, kind, a, b, c, d]);
  // A short message goes as one JSON text, which the native side takes
  // apart far more cheaply than an array of script values; null when the
  // text would be too long for that. `json` is the arguments' JSON text.
  // JSON text escapes a lone surrogate half (\udXXX), which the native
  // side's parser refuses: such text goes the long way, as it always has.
  // (Only text without the secret is searched, and with a method taken now.)
  const includes = String.prototype.includes;
  const short = (kind, a, b, json) => {
    const rest = stringify(a === undefined ? null : a) + ',' + stringify(b === undefined ? null : b) +
      (json === undefined ? '' : ',' + json);
    if (rest.length > config.short || includes.call(rest, '\\ud')) return null;
    const text = '[' + stringify(secret) + ',' + stringify(kind) + ',' + rest + ']';
    return text.length <= config.short ? text : null;
  };
  // A lone surrogate half has no UTF-8 form: it becomes U+FFFD, as it would
  // in a fetch body or TextEncoder's output, instead of ending the text
  // where it stands on the way to UTF-8.
  const isWellFormed = String.prototype.isWellFormed;
  const toWellFormed = String.prototype.toWellFormed;
  const usable = (value) =>
    typeof value === 'string' && !isWellFormed.call(value) ? toWellFormed.call(value) : value;
  // A message that expects no answer must not turn a late refusal into an
  // unhandled rejection of the page's.
  const ask = (kind, a) => {
    a = usable(a);
    const text = typeof a === 'string' && a.length > config.short ? null : short(kind, a);
    return text === null ? send(kind, a) : post(text);
  };
  const tell = (kind, a) => {
    ask(kind, a).then(undefined, () => {});
  };

  function rejection(written) {
    const error = new Error(written !== null && typeof written === 'object' ? written.message : String(written));
    if (written !== null && typeof written === 'object') {
      error.code = written.code;
      error.userInfo = written.userInfo;
    }
    return error;
  }
  // The answer to a call: [resolved, text, encoded, more]; an encoded text
  // is JSON (a string result comes as it is); `more` numbers the rest of a
  // long text.
  function settle(answer) {
    if (answer[3]) return gather(answer).then(settle);
    const value = answer[2] ? parse(answer[1]) : answer[1];
    if (answer[0]) return value;
    throw rejection(value);
  }
  async function gather(answer) {
    const pieces = [answer[1]];
    for (let next = answer; next[3];) {
      next = await send('more', next[3]);
      if (!next[0]) return next;
      pieces.push(next[1]);
    }
    return [answer[0], pieces.join(''), answer[2], 0];
  }

  // Sends a long text ahead of its call, piece by piece; the number the
  // call names it by. Rejects as the call would when the native side
  // refuses it.
  let lastTransfer = 0;
  async function transfer(text) {
    const id = ++lastTransfer;
    for (let at = 0; at < text.length;) {
      let end = Math.min(at + config.piece, text.length);
      // A surrogate pair stays in one piece.
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
      const answer = await send('part', id, text.slice(at, end), at === 0 ? text.length : 0);
      if (!answer[0]) settle(answer);
      at = end;
    }
    return id;
  }
  const oversize = () => rejection(config.oversize);

  // A call the script waits for without returning to its loop (a package's
  // synchronous function): one synchronous request to the host, whose
  // answer is [resolved, value]. The request's methods are taken now, bound,
  // so that no script of the page's can see the secret on its way.
  const SyncRequest = XMLHttpRequest;
  const bindCall = Function.prototype.call.bind(Function.prototype.call);
  const requestOpen = XMLHttpRequest.prototype.open;
  const requestSend = XMLHttpRequest.prototype.send;
  const requestText = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'responseText').get;
  const requestStatus = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'status').get;
  function callSync(name, method, args) {
    if (typeof name !== 'string' || typeof method !== 'string' || !Array.isArray(args)) {
      throw new TypeError('callSync(module, method, [arguments])');
    }
    const list = stringify(args, (key, value) => usable(value));
    if (list.length > config.limit) throw oversize();
    const request = new SyncRequest();
    bindCall(requestOpen, request, 'POST', 'tavrone-app://app/.tavrone/call', false);
    bindCall(requestSend, request, '[' + stringify(secret) + ',' + stringify(name) + ',' + stringify(method) + ',' + list + ']');
    if (bindCall(requestStatus, request) !== 200) throw new Error('The host refused the call ' + name + '.' + method);
    const answer = parse(bindCall(requestText, request));
    if (answer[0]) return answer[1];
    throw rejection(answer[1]);
  }

  const isPlain = (value) =>
    value === null || typeof value === 'string' || typeof value === 'boolean' ||
    (typeof value === 'number' && Number.isFinite(value));

  // Plain values (strings above all, however long) cross as they are;
  // anything else makes the whole list cross as JSON, where undefined and
  // functions become null. A call over the limit is refused here, before
  // anything is sent.
  function call(name, method, args) {
    let sent = args;
    let units = 0;
    if (args.every(isPlain)) {
      sent = args.map(usable);
      for (const arg of sent) if (typeof arg === 'string') units += arg.length;
    } else {
      try {
        sent = stringify(args);
        // The text escapes each lone half as \udXXX: made again, with the
        // strings' halves replaced.
        if (includes.call(sent, '\\ud')) sent = stringify(args, (key, value) => usable(value));
      } catch (e) {
        return Promise.reject(e);
      }
      units = sent.length;
    }
    if (units > config.limit) return Promise.reject(oversize());
    if (units <= config.short) {
      const text = short('call', name, method, typeof sent === 'string' ? sent : stringify(sent));
      if (text !== null) return post(text).then(settle);
    }
    if (units <= config.piece) return send('call', name, method, sent).then(settle);
    return transferLong(sent).then(([long, staged]) => send('call', name, method, long, staged)).then(settle);
  }
  // The arguments with each long text sent ahead and named by its number,
  // and the positions of those numbers.
  async function transferLong(sent) {
    if (typeof sent === 'string') return [await transfer(sent), undefined];
    const list = sent.slice();
    const staged = [];
    for (let i = 0; i < list.length; i++) {
      if (typeof list[i] === 'string' && list[i].length > config.piece) {
        list[i] = await transfer(list[i]);
        staged.push(i);
      }
    }
    return [list, staged];
  }

  const modules = new Map();
  function turboModule(name) {
    if (typeof name !== 'string' || !hasOwn(config.modules, name)) return null;
    let module = modules.get(name);
    if (module) return module;
    module = {};
    for (const method of config.modules[name]) {
      module[method] = (...args) => call(name, method, args);
    }
    Object.freeze(module);
    modules.set(name, module);
    // The native side runs the module's initializers before any of its calls.
    tell('init', name);
    return module;
  }

  const moduleNames = Object.keys(config.modules);
  const nativeModuleProxy = new Proxy(Object.create(null), {
    get: (_, name) => turboModule(name) ?? undefined,
    has: (_, name) => typeof name === 'string' && hasOwn(config.modules, name),
    ownKeys: () => moduleNames.slice(),
    getOwnPropertyDescriptor: (_, name) =>
      typeof name === 'string' && hasOwn(config.modules, name)
        ? { value: turboModule(name), enumerable: true, configurable: true, writable: false }
        : undefined,
  });

  // Callable modules: made from their factory on first use.
  const callables = new Map();
  function callable(name) {
    const entry = callables.get(name);
    if (!entry) return null;
    if (!entry.made) {
      entry.module = entry.factory();
      entry.made = true;
    }
    return entry.module;
  }
  function registerCallableModule(name, factory) {
    if (typeof factory !== 'function') throw new TypeError('A callable module needs a factory');
    callables.set(String(name), { factory, made: false, module: undefined });
  }

  function describe(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.stack ? value.name + ': ' + value.message + '\n' + value.stack : String(value);
    if (typeof value === 'object' && value !== null) {
      try {
        return stringify(value);
      } catch (e) {
        return String(value);
      }
    }
    return String(value);
  }
  const reportError = (text) => tell('error', text);

  // console's format: a first argument with %s, %d, %i, %f, %o, %O or %c
  // takes the arguments after it in turn, as React Native's console (and a
  // browser's) does; %% is a percent sign; what is left over follows.
  function format(args) {
    if (typeof args[0] !== 'string' || args.length < 2 || args[0].indexOf('%') < 0) return args.map(describe).join(' ');
    let next = 1;
    const text = args[0].replace(/%([sdifoOc%])/g, (whole, kind) => {
      if (kind === '%') return '%';
      if (next >= args.length) return whole;
      const value = args[next++];
      if (kind === 'c') return '';
      if (kind === 'd' || kind === 'i') return typeof value === 'symbol' ? 'NaN' : String(parseInt(value, 10));
      if (kind === 'f') return typeof value === 'symbol' ? 'NaN' : String(parseFloat(value));
      return describe(value);
    });
    return [text, ...args.slice(next).map(describe)].join(' ');
  }

  for (const level of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
    const original = console[level];
    console[level] = function (...args) {
      tell('console', format(args));
      if (original) original.apply(console, args);
    };
  }

  // The app could not start: the bundle threw while it ran, or its first
  // render failed and nothing caught it. The error is printed and shown in
  // the window, in place of an empty page, and the host ends the run with
  // a failure status. Only the first is shown; later ones are printed.
  let bundleRan = false;
  let failed = false;
  function fatal(error, componentStack) {
    const described = describe(error);
    const text = described + (componentStack ? '\nComponent stack:' + componentStack : '');
    if (failed) {
      reportError('Uncaught ' + text);
      return;
    }
    failed = true;
    const screen = showError(error, componentStack || '');
    // The host answers with the text in the app's own files, where the
    // bundle's map says where they are (a release build's lies beside the
    // bundle and is never served here).
    const prefix = 'The app could not start: ';
    ask('fatal', prefix + text).then((answer) => {
      if (!answer || !answer[0] || typeof answer[1] !== 'string' || answer[1] === prefix + text) return;
      const mapped = answer[1].slice(prefix.length);
      const at = componentStack ? mapped.lastIndexOf('\nComponent stack:') : mapped.length;
      const head = error instanceof Error ? error.name + ': ' + error.message + '\n' : '';
      screen.show(mapped.slice(0, at).slice(head.length), componentStack ? mapped.slice(at + '\nComponent stack:'.length) : '');
    }, () => {});
  }

  // A plain page of its own over whatever the app left: the app's renderer
  // may be the thing that failed.
  function showError(error, componentStack) {
    const screen = document.createElement('div');
    screen.setAttribute('role', 'alert');
    screen.style.cssText =
      'position:fixed;inset:0;z-index:2147483647;overflow:auto;padding:24px 32px;box-sizing:border-box;' +
      'background:Canvas;color:CanvasText;font:14px/1.45 system-ui,sans-serif;user-select:text;cursor:auto';
    const add = (tag, text, style) => {
      const element = document.createElement(tag);
      element.textContent = text;
      if (style) element.style.cssText = style;
      screen.appendChild(element);
      return element;
    };
    add('h1', 'The app could not start', 'font-size:20px;margin:0 0 12px;color:#c62828');
    const name = error instanceof Error ? error.name + ': ' : '';
    const message = name + (error instanceof Error ? error.message : describe(error));
    // A message of several lines (a compiler's, with a caret under the
    // column) keeps its columns.
    add('p', message, (message.includes('\n') ? 'font:13px/1.45 monospace;' : 'font-size:16px;') + 'margin:0 0 16px;white-space:pre-wrap');
    const code = 'font:12px/1.5 monospace;white-space:pre-wrap;margin:0 0 16px;padding:12px;border-radius:6px;background:rgba(127,127,127,.12)';
    let components = null;
    if (componentStack) {
      add('h2', 'Component stack', 'font-size:14px;margin:0 0 6px');
      components = add('pre', componentStack.replace(/^\n+/, ''), code);
    }
    const stack = error instanceof Error && error.stack ? error.stack : '';
    let frames = null;
    if (stack) {
      add('h2', 'Stack', 'font-size:14px;margin:0 0 6px');
      frames = add('pre', stack, code);
    }
    (document.body || document.documentElement).appendChild(screen);
    const show = (mappedStack, mappedComponents) => {
      if (frames && mappedStack) frames.textContent = mappedStack;
      if (components && mappedComponents) components.textContent = mappedComponents.replace(/^\n+/, '');
    };
    return { show };
  }

  // After the bundle has run: start the root component the way React
  // Native does, when the bundle registered an AppRegistry.
  function runApplication() {
    bundleRan = true;
    if (failed) return;
    try {
      const registry = callable('AppRegistry');
      if (!registry || typeof registry.runApplication !== 'function') return;
      // rootTag is the element the application renders into.
      registry.runApplication(config.componentName, {
        rootTag: document.getElementById('root'),
        initialProps: {},
      });
    } catch (e) {
      fatal(e, '');
    }
  }
  function bundleFailed(url) {
    const text = 'Cannot load the script bundle ' + decodeURI(url);
    tell('fatal', text);
    failed = true;
    document.getElementById('root').textContent = text;
  }
  const isBundle = (target) => target instanceof HTMLScriptElement && target.id === config.bundleId;

  // The bundle's script element says when it has run or failed, caught on
  // the way down (a load event stops at the document, an error event
  // starts at the window).
  document.addEventListener('load', (event) => {
    if (isBundle(event.target)) runApplication();
  }, true);
  window.addEventListener('error', (event) => {
    if (isBundle(event.target)) {
      bundleFailed(event.target.src);
      return;
    }
    if (event.target !== window) return;
    // Thrown while the bundle ran (a syntax error, a throw at load): nothing
    // will start.
    if (!bundleRan) {
      fatal(event.error !== undefined && event.error !== null ? event.error : event.message, '');
      return;
    }
    const where = event.filename ? ' (' + event.filename + ':' + event.lineno + ':' + event.colno + ')' : '';
    reportError('Uncaught ' + (event.error ? describe(event.error) : event.message) + where);
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    reportError('Unhandled promise rejection: ' + describe(event.reason));
  });

  // What the page's policy refused, once each, so that a grey box has a
  // reason the developer can read.
  const refused = new Set();
  document.addEventListener('securitypolicyviolation', (event) => {
    const what = event.effectiveDirective + ' ' + event.blockedURI;
    if (refused.has(what) || refused.size >= 256) return;
    refused.add(what);
    reportError('Refused by the content security policy (' + event.effectiveDirective + '): ' +
      (event.blockedURI || '(inline)') + (event.sourceFile ? ' from ' + event.sourceFile + ':' + event.lineNumber : ''));
  });

  // Only the host may close its window; the page asks it to.
  window.close = () => tell('close');

  const define = (name, value) =>
    Object.defineProperty(globalThis, name, { value, writable: false, enumerable: false, configurable: false });
  define('__turboModuleProxy', turboModule);
  define('nativeModuleProxy', nativeModuleProxy);
  define('RN$registerCallableModule', registerCallableModule);

  define('__tavrone', Object.freeze({
    // A module's method, waited for: its result, or its rejection thrown.
    callSync,
    // The app's renderer reports a render that failed for good.
    fatal(error, componentStack) {
      fatal(error, typeof componentStack === 'string' ? componentStack : '');
    },
    // Whether the error screen is up: a developer's next save reloads the
    // page rather than patching what is under it.
    failed() {
      return failed;
    },
    // args: the event's argument array as JSON text.
    emit(emitter, event, args) {
      try {
        const module = callable(emitter);
        if (module && typeof module.emit === 'function') module.emit(event, ...parse(args));
      } catch (e) {
        reportError('Uncaught ' + describe(e));
      }
    },
  }));
})();
