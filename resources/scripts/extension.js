// The page-script extension: $skapp (the program's functions) and $skparser (page walking).
// The program injects it into the main frame of every page in a world of its own and calls it
// with its bridge settings: the prompt prefix, the page's secret and the page's browser id.
// Nothing here is visible to the page's own scripts; they share only the DOM with us.
function (bridge) {
    'use strict';
    const prompt = window.prompt.bind(window);
    const stringify = JSON.stringify;
    const parse = JSON.parse;

    // Values as the program reads them; functions and objects only by kind.
    function encode(value) {
        switch (typeof value) {
        case 'string':
        case 'boolean':
        case 'number':
            return value;
        case 'function':
            return { kind: 'function' };
        case 'undefined':
            return null;
        default:
            return value === null ? null : { kind: 'object' };
        }
    }

    function send(request) {
        request.secret = bridge.secret;
        const reply = prompt(bridge.prefix + stringify(request), '');
        return reply === null ? null : parse(reply);
    }

    // A native call: its value, or undefined when the program did not handle it.
    function call(name, args) {
        const reply = send({ op: 'call', name: name, args: Array.prototype.map.call(args, encode) });
        return reply && reply.handled ? reply.value : undefined;
    }

    const dialogCallbacks = new Map();
    const $skapp = {};
    ['download', 'downloadSetupFile', 'openUrlInExternalBrowser', 'createProject', 'statusText', 'log',
        'showSticker', 'appEventNotify', 'getGlobalVar', 'setGlobalVar', 'getSessionVar', 'setSessionVar',
        'readData', 'writeData', 'readProjectData', 'writeProjectData', 'isProcessRunning', 'isProcessAborted',
        'getInfo', 'sameDomains', 'getDomainWithoutSuffix', 'fileExists', 'fileContent', 'fileUpdateNeeded',
        'fileUpdate'].forEach(function (name) {
        $skapp[name] = function () { return call(name, arguments); };
    });

    // The callback waits here under the id the program gave the request.
    $skapp.browserDialog = function (text, callback) {
        const id = call('browserDialog', arguments);
        if (typeof id === 'number')
            dialogCallbacks.set(id, callback);
    };
    Object.defineProperty($skapp, '_dialogReply', {
        value: function (id, continued) {
            const callback = dialogCallbacks.get(id);
            dialogCallbacks.delete(id);
            if (callback)
                callback(continued);
        }
    });

    // Runs the project's custom script or a stored script in this frame.
    $skapp.executeJavaScript = function (name) {
        const code = call('executeJavaScript', arguments);
        if (typeof code === 'string')
            (0, eval)(code);
    };

    $skapp.showError = function (text) {
        console.error(text);
        $skapp.statusText(text);
    };

    $skapp.kind = 'browser';
    $skapp.onContextCreated = function (kind) {
        $skapp.kind = kind;
    };
    $skapp.onPageLoad = function (kind) {
        $skapp.kind = kind;
        if (kind === 'parser')
            $skparser.run();
    };

    const $skparser = {};
    $skparser.sameDomains = function (a, b, loose) {
        return $skapp.sameDomains(String(a), String(b), !!loose);
    };
    $skparser.download = function (item) {
        $skapp.download(stringify({
            url: String(item.url || ''),
            ref: String(item.ref || document.URL),
            tag: String(item.tag || ''),
            filename: String(item.filename || ''),
            bypassfilters: !!item.bypassfilters,
            parseonly: !!item.parseonly
        }));
    };
    // The default walk: every image, and every link (around one image of the same site: "a:img").
    $skparser.parsePageDef = function () {
        const page = document.URL.split('#')[0];
        for (const img of document.images) {
            if (img.src)
                $skparser.download({ url: img.src, ref: page, tag: 'img' });
        }
        for (const a of document.querySelectorAll('a[href]')) {
            const url = a.href;
            if (!/^https?:/i.test(url) || url.split('#')[0] === page)
                continue;
            const imgs = a.getElementsByTagName('img');
            const tag = imgs.length === 1 && imgs[0].src && $skparser.sameDomains(imgs[0].src, url, true) ? 'a:img' : 'a';
            $skparser.download({ url: url, ref: page, tag: tag });
        }
    };
    $skparser.parsePage = null;
    // One page for the project: start, walk (the custom script may replace the walk), finish.
    $skparser.run = function () {
        $skapp.appEventNotify('process_start', document.URL);
        try {
            $skparser.parsePage = null;
            $skapp.executeJavaScript('_custom_script_');
            if ($skapp.isProcessAborted()) {
                $skapp.appEventNotify('process_abort', document.URL);
                return;
            }
            if (typeof $skparser.parsePage === 'function')
                $skparser.parsePage();
            else
                $skparser.parsePageDef();
        } catch (e) {
            $skapp.showError('Javascript ' + e.toString());
        }
        $skapp.appEventNotify($skapp.isProcessAborted() ? 'process_abort' : 'process_finish', document.URL);
    };
    // A tab's "Start Download" button.
    $skparser.doPageAction = function () {
        $skapp.createProject(stringify({ url: document.URL, title: document.title, usewizard: true }));
    };

    Object.defineProperty(window, '$skapp', { value: $skapp });
    Object.defineProperty(window, '$skparser', { value: $skparser });
    send({ op: 'context' });
}
