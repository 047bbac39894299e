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
  var web = /^https?:$/;
  var cssUrls = /url\(\s*(['"]?)(.*?)\1\s*\)/g;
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
  // A link around a picture whose address names no picture file may still
  // lead to one (a lightbox's "/photo/5037"): it goes out as a candidate,
  // [address], for the program to ask its server.
  function deepAnchor(el, h) {
    var named = pictureFile.test(h.split(/[?#]/, 1)[0]);
    if (!named && !el.getElementsByTagName('img').length) return;
    var u = parse(h);
    if (!u) return;
    if (pictureFile.test(u.pathname)) found.push(u.href);
    else if (web.test(u.protocol)) found.push([u.href]);
  }
  // Every url(...) of the background the element really has: the computed
  // value settles an inline style against the sheets, and is absolute.
  function computedBackgrounds(el) {
    var value = '';
    try {
      value = String(el.ownerDocument.defaultView.getComputedStyle(el).backgroundImage || '');
    } catch (x) {}
    if (value.indexOf('url(') < 0) return;
    cssUrls.lastIndex = 0;
    for (var m = cssUrls.exec(value); m; m = cssUrls.exec(value)) {
      var r = resolve(m[2]);
      if (r) found.push(r);
    }
  }
  function deepOther(el, lower, styled) {
    var bg = el.getAttribute('data-bg');
    if (bg !== null) {
      var m = cssUrl.exec(bg);
      var r = resolve(m ? m[2] : bg);
      if (r) found.push(r);
    }
    if (styled.has(el)) computedBackgrounds(el);
    var source = '';
    if (lower === 'video') source = el.getAttribute('poster');
    else if (lower === 'input' && String(el.type).toLowerCase() === 'image') source = el.getAttribute('src');
    else if (lower === 'image') source = el.getAttribute('href') ||
        el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
    source = resolve(source);
    if (source) found.push(source);
  }
  // The elements a style sheet may give a background picture: the sheets'
  // rules are far fewer than the elements, and only what their selectors
  // pick out needs its computed style. Sheets of another origin cannot be
  // read; rules inside @media and the like are taken whatever their
  // condition, as the computed style tells whether they apply.
  function sheetStyled(doc, into) {
    var selectors = [];
    function collect(rules, level) {
      if (!rules || level > 8) return;
      for (var k = 0; k < rules.length; ++k) {
        var r = rules[k];
        try {
          if (r.styleSheet) collect(r.styleSheet.cssRules, level + 1);
          else if (r.selectorText && r.style) {
            var b = String(r.style.backgroundImage || '');
            if (b.indexOf('url(') >= 0 || b.indexOf('var(') >= 0) selectors.push(r.selectorText);
          } else if (r.cssRules) collect(r.cssRules, level + 1);
        } catch (x) {}
      }
    }
    var sheets = doc.styleSheets;
    for (var k = 0; k < sheets.length; ++k) {
      try { collect(sheets[k].cssRules, 0); } catch (x) {}
    }
    if (!selectors.length) return;
    var picked = null;
    try { picked = doc.querySelectorAll(selectors.join(',')); } catch (x) {}
    if (picked) {
      for (var p = 0; p < picked.length; ++p) into.add(picked[p]);
      return;
    }
    // One selector the engine cannot take spoils the whole list.
    for (var s = 0; s < selectors.length; ++s) {
      try {
        var some = doc.querySelectorAll(selectors[s]);
        for (var q = 0; q < some.length; ++q) into.add(some[q]);
      } catch (x) {}
    }
  }
  // A frame's document, when it is of the page's own origin (a document
  // made in place, about:blank or srcdoc, shares its parent's).
  var origin = '';
  try { origin = String(d.location.origin); } catch (x) {}
  function frameDocument(el) {
    try {
      var fd = el.contentDocument;
      if (!fd) return null;
      var o = String(fd.location.origin);
      if (o === origin || (o === 'null' && /^about:/.test(String(fd.URL)))) return fd;
    } catch (x) {}
    return null;
  }
  var frameDepth = 3;
  // One document, element by element. The page itself (depth 0) gives the
  // element list; the deep harvest also reads the documents of its frames,
  // their pictures counted at the frame's place.
  function walk(doc, depth) {
    var top = depth === 0;
    var outerBase = base;
    base = '';
    try { base = String(doc.baseURI); } catch (x) {}
    // Only elements that carry something for the deep rules need their
    // attributes read one by one; the engine picks them out far faster.
    var special = null, styled = new Set();
    if (deep) {
      try {
        sheetStyled(doc, styled);
        var inline = doc.querySelectorAll('[style*="url("]');
        for (var k = 0; k < inline.length; ++k) styled.add(inline[k]);
        special = new Set(doc.querySelectorAll(
          'img[srcset],img[data-srcset],picture>img,img[data-src],img[data-original],' +
          'img[data-lazy-src],img[data-lazy],img[data-url],[data-bg],video[poster],' +
          'input[type=image],image,iframe,frame'));
        styled.forEach(function (s) { special.add(s); });
      } catch (x) { special = null; }
    }
    var all;
    try { all = doc.getElementsByTagName('*'); } catch (x) { all = []; }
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
        if (top && (lower === 'h1' || lower === 'p' || lower === 'span')) {
          var t = el.innerText;
          if (typeof t === 'string') text = t;
        }
        if (deep) {
          var plain = special && !special.has(el);
          if (lower !== 'img') {
            if (lower === 'a' && href) deepAnchor(el, href);
            if (!plain) {
              deepOther(el, lower, styled);
              if ((lower === 'iframe' || lower === 'frame') && depth < frameDepth) {
                var fd = frameDocument(el);
                if (fd) walk(fd, depth + 1);
              }
            }
          } else if (!plain) {
            deepImg(el);
            if (styled.has(el)) computedBackgrounds(el);
          } else {
            // Mostly the current source is the src read above, which the
            // browser resolved: the entry is then that element's own
            // address, sent as its index on the page itself. A src the
            // browser could not parse comes back as written, so one that
            // reads as written is checked.
            var c = String(el.currentSrc || '');
            if ((!c || c === href || c === src) && href !== src) {
              if (href && !script.test(href)) found.push(top ? i : href);
            } else {
              if (!c || c === src) c = href;
              c = resolve(c);
              if (c) found.push(c);
            }
          }
        }
      } catch (x) {}
      if (top) e.push(tag, href, text);
    }
    base = outerBase;
  }
  walk(d, 0);
  if (deep) out.deep = found;
  return JSON.stringify(out);
})(DEEP)
