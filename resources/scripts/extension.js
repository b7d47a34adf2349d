// The page-script extension: $skapp (the program's functions) and $skparser (page walking).
// The program injects it into the main frame of every page in a world of its own and calls it
// with its bridge settings: the prompt prefixes, the page's secret and the page's browser id.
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

    // The engine cuts a prompt's text at 10240 characters: a longer request goes in pieces.
    const maxPrompt = 10000;
    function send(request) {
        request.secret = bridge.secret;
        let text = stringify(request);
        const pieceLength = maxPrompt - bridge.partPrefix.length - bridge.secret.length - 1;
        while (bridge.prefix.length + text.length > maxPrompt) {
            // A surrogate pair stays in one piece.
            const code = text.charCodeAt(pieceLength - 1);
            const cut = code >= 0xD800 && code <= 0xDBFF ? pieceLength - 1 : pieceLength;
            prompt(bridge.partPrefix + bridge.secret + ':' + text.slice(0, cut), '');
            text = text.slice(cut);
        }
        const reply = prompt(bridge.prefix + text, '');
        return reply === null ? null : parse(reply);
    }

    // A native call: its value, or undefined when the program did not handle it.
    function call(name, args) {
        const reply = send({ op: 'call', name: name, args: Array.prototype.map.call(args, encode) });
        return reply && reply.handled ? reply.value : undefined;
    }

    // Several calls of one function in one round trip to the program, made there one by one
    // in this order; for calls whose values nobody reads.
    function callEach(name, argLists) {
        if (argLists.length > 0)
            send({ op: 'calls', calls: argLists.map(function (args) { return { name: name, args: args.map(encode) }; }) });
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
        if (kind !== 'parser')
            stopWatching();
    };
    // Answers true, so that the program knows the page has the extension.
    $skapp.onPageLoad = function (kind) {
        $skapp.kind = kind;
        if (kind === 'parser')
            $skparser.run();
        return true;
    };

    const $skparser = {};
    $skparser.sameDomains = function (a, b, loose) {
        return $skapp.sameDomains(String(a), String(b), !!loose);
    };
    function downloadItem(item) {
        return stringify({
            url: String(item.url || ''),
            ref: String(item.ref || document.URL),
            tag: String(item.tag || ''),
            filename: String(item.filename || ''),
            bypassfilters: !!item.bypassfilters,
            parseonly: !!item.parseonly
        });
    }
    $skparser.download = function (item) {
        $skapp.download(downloadItem(item));
    };

    // When the page last changed: its DOM is watched from the document's creation and its
    // requests and load events are counted too, so that the walk's quiet wait measures the
    // page's own silence rather than starting afresh when the walk begins. Tabs stop watching
    // once they know they are no parser page.
    let lastChange = performance.now();
    function changed() {
        lastChange = performance.now();
    }
    const changes = new MutationObserver(changed);
    changes.observe(document, { childList: true, subtree: true, attributes: true, characterData: false });
    const requests = new PerformanceObserver(function (list) {
        for (const entry of list.getEntries())
            lastChange = Math.max(lastChange, entry.responseEnd);
    });
    requests.observe({ type: 'resource', buffered: true });
    window.addEventListener('DOMContentLoaded', changed);
    window.addEventListener('load', changed);
    // The page reacts to a scroll when the engine delivers it, which may be a while after the
    // walk scrolled on a busy machine.
    window.addEventListener('scroll', changed);
    function stopWatching() {
        changes.disconnect();
        requests.disconnect();
        window.removeEventListener('scroll', changed);
    }

    // ---- The default walk of a page

    // How the walk waits and scrolls. Hidden parser pages load no pictures, so a page is
    // quiet soon after its scripts and data requests are done.
    const walk = {
        quietMs: 120,        // no DOM change and no finished request for this long: quiet
        maxQuietWaitMs: 3000, // a page that never stops changing is taken as it is
        maxScrollSteps: 60,  // viewport-sized steps; bounds infinitely scrolling pages
        maxStyledElements: 5000 // elements whose computed background is read
    };

    const pictureExt = /\.(jpe?g|png|gif|webp|avif|bmp|tiff?|svg|jfif|heic)(?:[?#]|$)/i;
    const lazyAttrs = ['data-src', 'data-original', 'data-lazy-src', 'data-lazy', 'data-url', 'data-full',
        'data-full-src', 'data-large', 'data-large-src', 'data-hires', 'data-hi-res', 'data-zoom-image',
        'data-echo', 'data-img', 'data-image', 'data-bg', 'data-background', 'data-orig', 'data-original-src'];
    const lazySetAttrs = ['data-srcset', 'data-lazy-srcset', 'data-original-set'];
    const nextTexts = /^(next|next page|next\s*[›»>→]+|[›»>→]+|older|older posts|older entries|more|load more|weiter|suivant|siguiente|avanti|volgende|nästa|neste|næste|seuraava|следующая|次へ|下一页)$/i;

    function pageAddress() {
        return document.URL.split('#')[0];
    }

    function absolute(url, base) {
        if (!url)
            return '';
        try {
            const u = new URL(String(url).trim(), base || document.baseURI);
            return /^https?:$/.test(u.protocol) ? u.href : '';
        } catch (e) {
            return '';
        }
    }

    // The candidate of a srcset with the largest width (or density).
    function largestCandidate(srcset, base) {
        let best = '';
        let bestSize = -1;
        for (const part of String(srcset).split(/,\s+|,(?=\S+\s+\d)/)) {
            const bits = part.trim().split(/\s+/);
            if (!bits[0])
                continue;
            let size = 1;
            const d = bits[1] || '';
            if (/^\d+(\.\d+)?w$/i.test(d))
                size = parseFloat(d) * 1000;
            else if (/^\d+(\.\d+)?x$/i.test(d))
                size = parseFloat(d);
            if (size > bestSize) {
                bestSize = size;
                best = bits[0];
            }
        }
        return absolute(best, base);
    }

    function cssUrls(value, base, out) {
        if (!value || value === 'none')
            return;
        const re = /url\(\s*(['"]?)(.*?)\1\s*\)/g;
        let m;
        while ((m = re.exec(value)) !== null)
            out.push(absolute(m[2], base));
    }

    // What one walk has reported already: each address once per tag. New finds go to the
    // program together when flushed.
    function newReporter() {
        const seen = new Set();
        const page = pageAddress();
        let found = [];
        const report = function (url, tag, extra) {
            if (!url || url.startsWith('data:'))
                return;
            const key = tag + (extra && extra.parseonly ? ' parse' : '') + '\n' + url;
            if (seen.has(key))
                return;
            seen.add(key);
            const item = { url: url, ref: page, tag: tag };
            if (extra)
                Object.assign(item, extra);
            found.push([downloadItem(item)]);
        };
        report.flush = function () {
            callEach('download', found);
            found = [];
        };
        return report;
    }

    // Every element of a document, its open shadow roots and its same-origin frames.
    function collectRoots(root, roots, frames) {
        roots.push(root);
        const all = root.querySelectorAll('*');
        for (const el of all) {
            if (el.shadowRoot)
                collectRoots(el.shadowRoot, roots, frames);
            if (el.tagName === 'IFRAME' || el.tagName === 'FRAME') {
                let doc = null;
                try {
                    doc = el.contentDocument;
                } catch (e) {
                    doc = null;
                }
                if (doc && doc.documentElement)
                    collectRoots(doc, roots, frames);
                else
                    frames.push(el);
            }
        }
    }

    function collect(report) {
        const page = pageAddress();
        const roots = [];
        const frames = [];
        collectRoots(document, roots, frames);
        let styled = 0;
        for (const root of roots) {
            const base = (root.ownerDocument || root).baseURI;
            for (const img of root.querySelectorAll('img, input[type=image]')) {
                report(absolute(img.getAttribute('src'), base), 'img');
                if (img.getAttribute('srcset'))
                    report(largestCandidate(img.getAttribute('srcset'), base), 'img');
                for (const a of lazyAttrs)
                    if (img.hasAttribute(a))
                        report(absolute(img.getAttribute(a), base), 'img');
                for (const a of lazySetAttrs)
                    if (img.hasAttribute(a))
                        report(largestCandidate(img.getAttribute(a), base), 'img');
            }
            for (const source of root.querySelectorAll('picture > source')) {
                const set = source.getAttribute('srcset') || source.getAttribute('data-srcset');
                if (set)
                    report(largestCandidate(set, base), 'img');
            }
            for (const media of root.querySelectorAll('video, audio')) {
                const tag = media.tagName.toLowerCase();
                report(absolute(media.getAttribute('src') || media.getAttribute('data-src'), base), tag);
                if (media.getAttribute('poster'))
                    report(absolute(media.getAttribute('poster'), base), 'img');
                for (const source of media.querySelectorAll('source'))
                    report(absolute(source.getAttribute('src') || source.getAttribute('data-src'), base), tag);
            }
            for (const el of root.querySelectorAll('[data-bg], [data-background], [data-background-image]')) {
                for (const a of ['data-bg', 'data-background', 'data-background-image']) {
                    const v = el.getAttribute(a);
                    if (!v)
                        continue;
                    const urls = [];
                    cssUrls(v, base, urls);
                    if (urls.length === 0)
                        urls.push(absolute(v, base));
                    urls.forEach(function (u) { report(u, 'img'); });
                }
            }
            for (const a of root.querySelectorAll('a[href], area[href]')) {
                const url = absolute(a.getAttribute('href'), base);
                if (!url || url.split('#')[0] === page)
                    continue;
                const imgs = a.getElementsByTagName('img');
                let tag = 'a';
                if (pictureExt.test(new URL(url).pathname))
                    tag = 'a:img';
                else if (imgs.length === 1 && imgs[0].src && $skparser.sameDomains(imgs[0].src, url, true))
                    tag = 'a:img';
                report(url, tag);
            }
            // Pictures drawn as backgrounds, from style sheets or inline styles.
            const view = (root.ownerDocument || root).defaultView || window;
            for (const el of root.querySelectorAll('*')) {
                if (++styled > walk.maxStyledElements)
                    break;
                const urls = [];
                cssUrls(view.getComputedStyle(el).backgroundImage, base, urls);
                urls.forEach(function (u) { report(u, 'img'); });
            }
        }
        for (const meta of document.querySelectorAll('meta[property="og:image"], meta[property="og:image:url"], ' +
            'meta[property="og:image:secure_url"], meta[name="twitter:image"]'))
            report(absolute(meta.getAttribute('content')), 'img');
        // A frame of another site is a page of its own.
        for (const frame of frames)
            report(absolute(frame.getAttribute('src'), frame.ownerDocument.baseURI), 'a');
        report.flush();
    }

    function sleep(ms) {
        return new Promise(function (resolve) { setTimeout(resolve, ms); });
    }

    // Resolves when neither the DOM nor the network has changed for quietMs (bounded).
    function waitQuiet() {
        const started = performance.now();
        return new Promise(function (resolve) {
            (function check() {
                const now = performance.now();
                const quietFor = now - lastChange;
                const left = walk.maxQuietWaitMs - (now - started);
                if (quietFor >= walk.quietMs || left <= 0)
                    resolve();
                else
                    setTimeout(check, Math.min(walk.quietMs - quietFor, left) + 1);
            })();
        });
    }

    function aborted() {
        return $skapp.isProcessAborted() === true;
    }

    function scrollHeight() {
        const e = document.scrollingElement || document.documentElement;
        return e ? e.scrollHeight : 0;
    }

    // Scrolls down in viewport steps so that lazy pictures and appended items load; ends where
    // the page can scroll no further and nothing was appended.
    async function scrollThrough(report) {
        const step = Math.max(200, window.innerHeight || 800);
        let lastY = window.scrollY;
        let lastHeight = scrollHeight();
        for (let i = 0; i < walk.maxScrollSteps; ++i) {
            window.scrollTo(0, window.scrollY + step);
            // What the scroll sets off (lazy loaders, appended items) comes after it.
            changed();
            const y = window.scrollY;
            const height = scrollHeight();
            if (y === lastY && height === lastHeight)
                break;
            lastY = y;
            lastHeight = height;
            await waitQuiet();
            collect(report);
            if (aborted())
                return;
        }
        window.scrollTo(0, 0);
    }

    // The next page of a paged gallery, or "".
    function nextPage() {
        const page = pageAddress();
        const candidates = [];
        for (const el of document.querySelectorAll('link[rel~="next" i], a[rel~="next" i]'))
            candidates.push(el.getAttribute('href'));
        for (const a of document.querySelectorAll('a[href]')) {
            const text = (a.textContent || '').replace(/\s+/g, ' ').trim();
            const label = a.getAttribute('aria-label') || a.getAttribute('title') || '';
            if (nextTexts.test(text) || /^next( page)?$/i.test(label.trim()) ||
                /(^|[\s_-])(next|pagination-next|next-page)([\s_-]|$)/i.test(a.className))
                candidates.push(a.getAttribute('href'));
        }
        for (const href of candidates) {
            const url = absolute(href);
            if (url && url.split('#')[0] !== page)
                return url;
        }
        return '';
    }

    let walking = null;
    // The default walk: what a person sees on the page, after scrolling through it, and with
    // "handle-multi-page" the next page of the gallery, parsed at the same depth.
    $skparser.parsePageDef = function () {
        if (walking)
            return walking;
        walking = (async function () {
            const report = newReporter();
            await waitQuiet();
            collect(report);
            if (aborted())
                return;
            await scrollThrough(report);
            if (aborted())
                return;
            if ($skapp.getGlobalVar('handle-multi-page') === 'true') {
                const next = nextPage();
                if (next)
                    report(next, 'a', { parseonly: true });
                report.flush();
            }
        })();
        return walking;
    };
    $skparser.parsePage = null;

    let started = false;
    // One page for the project: start, walk (the custom script may replace the walk), and
    // exactly one finish or abort, whatever the walk does.
    $skparser.run = function () {
        if (started)
            return;
        started = true;
        $skapp.appEventNotify('process_start', document.URL);
        (async function () {
            try {
                $skparser.parsePage = null;
                $skapp.executeJavaScript('_custom_script_');
                if (!aborted()) {
                    if (typeof $skparser.parsePage === 'function')
                        await $skparser.parsePage();
                    else
                        await $skparser.parsePageDef();
                    // A custom parsePage that started the default walk without waiting for it.
                    if (walking)
                        await walking;
                }
            } catch (e) {
                $skapp.showError('Javascript ' + e.toString());
            }
            $skapp.appEventNotify(aborted() ? 'process_abort' : 'process_finish', document.URL);
        })();
    };
    // A tab's "Start Download" button.
    $skparser.doPageAction = function () {
        $skapp.createProject(stringify({ url: document.URL, title: document.title, usewizard: true }));
    };

    Object.defineProperty(window, '$skapp', { value: $skapp });
    Object.defineProperty(window, '$skparser', { value: $skparser });
    send({ op: 'context' });
}
