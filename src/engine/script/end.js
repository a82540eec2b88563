
installListeners();
})();
