// First, so that the start-up trace sees the page's first script run.
import "./startTrace.js";
import App from "./App.svelte";

export default new App({ target: document.getElementById("app") });
