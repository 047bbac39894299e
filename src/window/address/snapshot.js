// The document snapshot, read after each load and for later reads.
//
// Runs in the isolated world, so a page that replaces JSON, Array or the DOM
// prototypes in its own world cannot poison it; only the DOM is shared. One
// string comes back: the engine hands a string over far faster than a tree of
// objects. Each element is three strings in a row: tag, href, text.
//
// DEEP stands for true or false, put in before the script runs: with true the
// snapshot carries the deep harvest too.
(function (deep) {
  var out = { url: '', title: '', links: -1, active: '', e: [], sz: [] };
  var d = document;
  try { out.url = String(d.URL); } catch (x) {}
  try { out.title = String(d.title); } catch (x) {}
  try { out.links = d.links.length; } catch (x) { out.links = -1; }
  try {
    var a = d.activeElement;
    if (a && typeof a.href === 'string') out.active = a.href;
  } catch (x) {}
  var e = out.e, sz = out.sz, found = deep ? [] : null;
  // An empty or blank src resolves to the page's own address; it is no
  // picture, so it reads as empty.
  var blank = /^[\t\n\f\r ]*$/;
  var space = /[\t\n\f\r ]/;
  var script = /^(data|javascript):/i;
  var cssUrl = /url\(\s*(['"]?)(.*?)\1\s*\)/;
  var base = '';
  try { base = String(d.baseURI); } catch (x) {}
  // An address as the browser resolves it; data:, javascript:, blank and
  // unparsable values are none (null). The URL parser itself drops the
  // blanks and control characters around the value, as the browser does.
  function parse(value) {
    if (typeof value !== 'string' || blank.test(value)) return null;
    try {
      var u = new URL(value, base);
      return u.protocol === 'data:' || u.protocol === 'javascript:' ? null : u;
    } catch (x) { return null; }
  }
  function resolve(value) {
    var u = parse(value);
    return u ? u.href : '';
  }
  // The candidates of a srcset as browsers split it: an address is a run of
  // non-blanks (commas inside it stay), its descriptors run to the next comma.
  // Each candidate is [address, width, density]; a bad descriptor drops it.
  function candidates(text, into) {
    if (typeof text !== 'string') return;
    var n = text.length, i = 0;
    while (i < n) {
      while (i < n && (space.test(text[i]) || text[i] === ',')) ++i;
      if (i >= n) break;
      var start = i;
      while (i < n && !space.test(text[i])) ++i;
      var url = text.slice(start, i), desc = '';
      if (url.charAt(url.length - 1) === ',') {
        url = url.replace(/,+$/, '');
      } else {
        var from = i, depth = 0;
        for (; i < n; ++i) {
          var c = text[i];
          if (c === '(') ++depth;
          else if (c === ')') { if (depth > 0) --depth; }
          else if (c === ',' && depth === 0) break;
        }
        desc = text.slice(from, i);
        ++i;
      }
      var w = 0, x = 0, ok = true, parts = desc.split(/[\t\n\f\r ]+/);
      for (var p = 0; p < parts.length && ok; ++p) {
        var t = parts[p];
        if (!t) continue;
        if (/^[0-9]+w$/.test(t) && !w && !x) { w = parseInt(t, 10); ok = w > 0 && isFinite(w); }
        else if (/^[0-9]*\.?[0-9]+(e[+-]?[0-9]+)?x$/i.test(t) && !w && !x) {
          x = parseFloat(t); ok = x > 0 && isFinite(x);
        }
        else if (/^[0-9]+h$/.test(t)) {}
        else ok = false;
      }
      if (ok) into.push([url, w, w ? 0 : (x || 1)]);
    }
  }
  // The largest width; with densities only, the largest density.
  function best(list) {
    var pick = '', w = 0, x = 0;
    for (var k = 0; k < list.length; ++k) {
      var c = list[k];
      if (c[1] ? c[1] <= w : (w || c[2] <= x)) continue;
      var r = resolve(c[0]);
      if (!r) continue;
      pick = r; w = c[1]; x = c[2];
    }
    return pick;
  }
  var lazy = ['data-src', 'data-original', 'data-lazy-src', 'data-lazy', 'data-url'];
  var pictureFile = /\.(jpe?g|png|gif|bmp|webp)$/i;
  function deepImg(el) {
    var list = [];
    candidates(el.getAttribute('srcset'), list);
    candidates(el.getAttribute('data-srcset'), list);
    var parent = el.parentElement;
    if (parent && String(parent.tagName).toLowerCase() === 'picture') {
      var kids = parent.children;
      for (var k = 0; k < kids.length; ++k) {
        if (String(kids[k].tagName).toLowerCase() !== 'source') continue;
        candidates(kids[k].getAttribute('srcset'), list);
        candidates(kids[k].getAttribute('data-srcset'), list);
      }
    }
    var pick = best(list);
    for (var l = 0; !pick && l < lazy.length; ++l) pick = resolve(el.getAttribute(lazy[l]));
    if (!pick) pick = resolve(String(el.currentSrc || ''));
    if (!pick && el.getAttribute('src') !== null) pick = resolve(el.getAttribute('src'));
    if (pick) found.push(pick);
  }
  // The browser hands out a link's address already resolved: its path ends
  // at the first ? or #, which spares parsing the links that are no picture.
  function deepAnchor(h) {
    if (!pictureFile.test(h.split(/[?#]/, 1)[0])) return;
    var u = parse(h);
    if (u && pictureFile.test(u.pathname)) found.push(u.href);
  }
  function deepBackgrounds(el) {
    var bg = el.getAttribute('data-bg');
    if (bg !== null) {
      var m = cssUrl.exec(bg);
      var r = resolve(m ? m[2] : bg);
      if (r) found.push(r);
    }
    var style = el.getAttribute('style');
    if (style !== null && style.indexOf('url(') >= 0) {
      var image = cssUrl.exec(String(el.style.backgroundImage || ''));
      var s = image ? resolve(image[2]) : '';
      if (s) found.push(s);
    }
  }
  // Only elements that carry something for the deep rules need their
  // attributes read one by one; the engine picks them out far faster.
  var special = null;
  if (deep) {
    try {
      special = new Set(d.querySelectorAll(
        'img[srcset],img[data-srcset],picture>img,img[data-src],img[data-original],' +
        'img[data-lazy-src],img[data-lazy],img[data-url],[data-bg],[style*="url("]'));
    } catch (x) { special = null; }
  }
  var all;
  try { all = d.getElementsByTagName('*'); } catch (x) { all = []; }
  var n = all.length;
  for (var i = 0; i < n; ++i) {
    var tag = '', href = '', text = '';
    try {
      var el = all[i];
      tag = String(el.tagName);
      var lower = tag.toLowerCase();
      if (lower === 'img') {
        var src = el.getAttribute('src');
        // Elements outside HTML (an XML document) have no src property.
        var s = el.src;
        if (src !== null && !blank.test(src) && typeof s === 'string') href = s;
        if (el.complete && el.naturalWidth > 0)
          sz.push(String(el.currentSrc || s), el.naturalWidth, el.naturalHeight);
      } else {
        var h = el.href;
        if (typeof h === 'string') href = h;
      }
      if (lower === 'h1' || lower === 'p' || lower === 'span') {
        var t = el.innerText;
        if (typeof t === 'string') text = t;
      }
      if (deep) {
        var plain = special && !special.has(el);
        if (lower !== 'img') {
          if (lower === 'a' && href) deepAnchor(href);
          if (!plain) deepBackgrounds(el);
        } else if (!plain) {
          deepImg(el);
        } else {
          // Mostly the current source is the src read above, which the
          // browser resolved: the entry is then that element's own address,
          // sent as its index. A src the browser could not parse comes back
          // as written, so one that reads as written is checked.
          var c = String(el.currentSrc || '');
          if ((!c || c === href || c === src) && href !== src) {
            if (href && !script.test(href)) found.push(i);
          } else {
            if (!c || c === src) c = href;
            c = resolve(c);
            if (c) found.push(c);
          }
        }
      }
    } catch (x) {}
    e.push(tag, href, text);
  }
  if (deep) out.deep = found;
  return JSON.stringify(out);
})(DEEP)
