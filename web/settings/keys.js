// The names under which the game knows keyboard keys, and the browser's other spellings of some of
// them. A key that has no name here is not bound: the game would refuse the whole settings record.
const Keys = (() => {
  const names = new Set([
    'Backquote', 'Backslash', 'BracketLeft', 'BracketRight', 'Comma', 'Equal', 'IntlBackslash', 'IntlRo',
    'IntlYen', 'Minus', 'Period', 'Quote', 'Semicolon', 'Slash', 'AltLeft', 'AltRight', 'Backspace', 'CapsLock',
    'ContextMenu', 'ControlLeft', 'ControlRight', 'Enter', 'SuperLeft', 'SuperRight', 'ShiftLeft', 'ShiftRight',
    'Space', 'Tab', 'Convert', 'KanaMode', 'NonConvert', 'Delete', 'End', 'Help', 'Home', 'Insert', 'PageDown',
    'PageUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'NumLock', 'NumpadAdd', 'NumpadBackspace',
    'NumpadClear', 'NumpadClearEntry', 'NumpadComma', 'NumpadDecimal', 'NumpadDivide', 'NumpadEnter',
    'NumpadEqual', 'NumpadHash', 'NumpadMemoryAdd', 'NumpadMemoryClear', 'NumpadMemoryRecall',
    'NumpadMemoryStore', 'NumpadMemorySubtract', 'NumpadMultiply', 'NumpadParenLeft', 'NumpadParenRight',
    'NumpadStar', 'NumpadSubtract', 'Escape', 'Fn', 'FnLock', 'PrintScreen', 'ScrollLock', 'Pause', 'BrowserBack',
    'BrowserFavorites', 'BrowserForward', 'BrowserHome', 'BrowserRefresh', 'BrowserSearch', 'BrowserStop', 'Eject',
    'LaunchApp1', 'LaunchApp2', 'LaunchMail', 'MediaPlayPause', 'MediaSelect', 'MediaStop', 'MediaTrackNext',
    'MediaTrackPrevious', 'Power', 'Sleep', 'AudioVolumeDown', 'AudioVolumeMute', 'AudioVolumeUp', 'WakeUp', 'Meta',
    'Hyper', 'Turbo', 'Abort', 'Resume', 'Suspend', 'Again', 'Copy', 'Cut', 'Find', 'Open', 'Paste', 'Props',
    'Select', 'Undo', 'Hiragana', 'Katakana',
  ]);
  const numbered = [['Digit', 0, 9], ['Numpad', 0, 9], ['Lang', 1, 5], ['F', 1, 35]];
  for (const [prefix, first, last] of numbered) for (let n = first; n <= last; n++) names.add(prefix + n);
  for (let c = 65; c <= 90; c++) names.add('Key' + String.fromCharCode(c));

  // The logo keys: "OSLeft" in the older code values (the view's browser engine), "MetaLeft" in
  // the current ones.
  const spellings = { OSLeft: 'SuperLeft', OSRight: 'SuperRight', MetaLeft: 'SuperLeft', MetaRight: 'SuperRight' };

  // The game's name of a key event's code, or null when the game has none for it.
  function bindable(code) {
    const name = Object.prototype.hasOwnProperty.call(spellings, code) ? spellings[code] : code;
    return names.has(name) ? name : null;
  }

  return { names, bindable };
})();
