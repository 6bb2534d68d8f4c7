// ---------------------------------------------------------------------------------------------
// Page sections: each builds its part of the document once and registers its renderers with the
// shell (`ctx`: client, on, hooks, showPage, toast, currentPage). Outside text goes in as text.
// ---------------------------------------------------------------------------------------------
var PageSections = [];

// Small element helper: el('div', {className: 'x', text: '…'}, children).
function el(tag, props, children) {
  var node = document.createElement(tag);
  Object.keys(props || {}).forEach(function (key) {
    var value = props[key];
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else if (key === 'dataset') Object.keys(value).forEach(function (d) { node.dataset[d] = value[d]; });
    else if (key === 'on') Object.keys(value).forEach(function (type) { node.addEventListener(type, value[type]); });
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value);
  });
  (children || []).forEach(function (child) { if (child) node.appendChild(child); });
  return node;
}
