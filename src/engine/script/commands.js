// ---- commands --------------------------------------------------------------------------

var commands = {
    // Commands the layer supplies itself: name (lower case) -> function(value).
    own: {
        enableobjectresizing: function (value) {
            resizing.enabled = value === undefined || (!!value && String(value).toLowerCase() !== 'false');
            return true;
        },
    },
    ownCommand: function (id) {
        var key = id.toLowerCase();
        return Object.prototype.hasOwnProperty.call(commands.own, key) ? commands.own[key] : null;
    },
    supported: function (id) {
        if (commands.ownCommand(id)) return true;
        return document.queryCommandSupported(id);
    },
    exec: function (id, showUI, hasValue, value) {
        var own = commands.ownCommand(id);
        if (own) return own(hasValue ? value : undefined) !== false;
        if (!document.queryCommandSupported(id))
            fail('コマンドはサポートされていません: ' + id);
        document.execCommand('styleWithCSS', false, 'false');
        return hasValue ? document.execCommand(id, showUI, str(value)) : document.execCommand(id, showUI);
    },
};
