// The strip board's page: draws the state that the server sends (Server-Sent Events on
// /api/events) and asks the server for petitions (POST /api/petition). A strip's assumed, cleared
// and ground state come only from the flight plans file; a petition's answer is shown beside them,
// never taken for them. Every text is set with textContent, isolated from its neighbours, and
// every lookup by a name from the files goes through a Map, where no name meets a built-in.
'use strict';

(() => {
  const FILE_WORDS = new Map([
    ['waiting', 'waiting'],
    ['live', 'live'],
    ['stale', 'stale'],
    ['withdrawn', 'withdrawn'],
    ['unreadable', 'unreadable'],
  ]);
  const ACTION_WORDS = new Map([
    ['assume', 'assume'],
    ['release', 'release'],
    ['accept', 'accept handoff'],
    ['handoff', 'hand off'],
    ['set_cleared_flag', 'cleared flag'],
    ['set_ground_status', 'ground state'],
  ]);
  const PETITION_WORDS = new Map([
    ['queued', 'queued'],
    ['pending', 'pending…'],
  ]);
  const NOTICES = new Map([
    ['waiting', 'Waiting for the flight plans file: the plug-in has not published it yet.'],
    ['stale', 'The flight plans file could not be read for a few seconds: the strips show its last good state.'],
    ['withdrawn', 'The flight plans file was withdrawn: the client disconnected or unloaded the plug-in. The strips show the last state published.'],
    ['unreadable', 'The flight plans file is there but cannot be read'],
  ]);
  const word = (words, key) => words.get(key) || key;

  const strips = new Map(); // callsign -> strip element
  const refusals = new Map(); // callsign -> {action, text, after}: refused by the server itself
  let current = null;

  const byRole = (role) => document.querySelector(`[data-role="${role}"]`);

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) setText(e, text);
    return e;
  }

  // The characters that reorder text (bidirectional embeddings, overrides, isolates and marks),
  // shown as their code so that a name cannot pass for another.
  const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
  function visible(text) {
    return String(text).replace(BIDI_CONTROLS,
      (c) => `\u2039U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}\u203a`);
  }

  // A text in its box; a box that cuts it (with an ellipsis) has the whole text on hover.
  function setText(node, text) {
    const shown = visible(text);
    if (node.textContent !== shown) node.textContent = shown;
    if (node.classList.contains('cut') && node.title !== shown) node.title = shown;
  }

  function setData(node, key, value) {
    if (node.dataset[key] !== value) node.dataset[key] = value;
  }

  // The airport of a controller's callsign: without whitespace, up to its first underscore.
  function airportOf(callsign) {
    const c = String(callsign || '').replace(/\s/g, '');
    const cut = c.indexOf('_');
    return cut < 0 ? c : c.slice(0, cut);
  }

  // 930 as 0930; 0, which the file holds for a flight plan without one, as nothing.
  function eobtText(eobt) {
    return typeof eobt === 'number' && eobt > 0 ? String(eobt).padStart(4, '0') : '';
  }

  function str(value) {
    return typeof value === 'string' ? value : '';
  }

  // An entry of a file that is an object (not null, not a list).
  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function cell(key, field) {
    const c = element('span', 'cell');
    c.append(element('span', 'k', key));
    const v = element('span', 'v cut');
    v.dataset.field = field;
    c.append(v);
    return c;
  }

  function button(action, text) {
    const b = element('button', '', text);
    b.type = 'button';
    b.dataset.action = action;
    return b;
  }

  function makeStrip(callsign) {
    const strip = element('article', 'strip');
    strip.dataset.callsign = callsign;

    const main = element('div', 'row');
    const cs = element('span', 'callsign cut', callsign);
    cs.dataset.field = 'callsign';
    const type = element('span', 'type cut');
    type.dataset.field = 'type';
    const ident = element('span', 'ident');
    ident.append(cs, type);
    const cells = element('span', 'cells');
    cells.append(cell('dep', 'departure'), cell('arr', 'arrival'), cell('eobt', 'eobt'),
      cell('stand', 'stand'), cell('rwy', 'runway'), cell('sid', 'sid'), cell('sqk', 'squawk'));
    main.append(ident, cells);
    const badges = element('span', 'badges');
    for (const [cls, field] of [['ground', 'groundState'], ['assumed', 'assumed'], ['cleared', 'cleared']]) {
      const b = element('span', `badge cut ${cls}`);
      b.dataset.field = field;
      badges.append(b);
    }
    main.append(badges);

    const route = element('div', 'route cut');
    route.dataset.field = 'route';

    const actions = element('div', 'actions');
    const handoff = element('span', 'group');
    const target = element('select');
    target.dataset.param = 'controller';
    target.setAttribute('aria-label', 'hand off to');
    handoff.append(target, button('handoff', 'Hand off'));
    const ground = element('span', 'group');
    const word = element('select');
    word.dataset.param = 'status';
    word.setAttribute('aria-label', 'ground state');
    ground.append(word, button('set_ground_status', 'Set'));
    const petition = element('span', 'petition cut');
    petition.dataset.field = 'petition';
    petition.setAttribute('role', 'status');
    actions.append(button('assume', 'Assume'), button('release', 'Release'),
      button('accept', 'Accept'), handoff, button('set_cleared_flag', 'Cleared'), ground, petition);

    strip.append(main, route, actions);
    strip.addEventListener('click', (event) => {
      const control = event.target.closest('button[data-action]');
      if (control && !control.disabled) ask(strip, control.dataset.action);
    });
    return strip;
  }

  function fillSelect(select, values, labels) {
    const want = values.join('\n');
    if (select.dataset.values === want) return;
    const chosen = select.value;
    select.replaceChildren(...values.map((v, i) => {
      const o = element('option', '', labels ? labels[i] : v);
      o.value = v;
      return o;
    }));
    if (values.includes(chosen)) select.value = chosen;
    select.dataset.values = want;
  }

  function updateStrip(strip, record, arrival, petition, refusal, others, words, canAct) {
    const field = (name) => strip.querySelector(`[data-field="${name}"]`);
    strip.classList.toggle('arr', arrival);
    strip.classList.toggle('dep', !arrival);
    const groundState = str(record.groundState);
    setData(strip, 'groundState', groundState);
    setData(strip, 'assumed', record.assumed === true ? 'true' : 'false');
    setData(strip, 'cleared', record.clearedFlag === true ? 'true' : 'false');

    setText(field('type'), `${str(record.aircraftType)}/${str(record.turbType)}`);
    setText(field('departure'), str(record.departure));
    setText(field('arrival'), str(record.arrival));
    setText(field('stand'), str(record.stand));
    setText(field('runway'), str(record.pistaSalida));
    setText(field('sid'), str(record.sid));
    setText(field('squawk'), str(record.sqk));
    setText(field('eobt'), eobtText(record.eobt));
    setText(field('groundState'), groundState || 'no state');
    setText(field('assumed'), record.assumed === true ? 'assumed' : 'not assumed');
    setText(field('cleared'), record.clearedFlag === true ? 'cleared' : 'not cleared');
    setText(field('route'), str(record.flightRoute));

    fillSelect(strip.querySelector('select[data-param="controller"]'), others);
    fillSelect(strip.querySelector('select[data-param="status"]'), words);

    // The petition's progress and answer: the server's, or the server's own refusal when newer.
    const shown = field('petition');
    let state = '';
    let text = '';
    let detail = '';
    if (refusal && (!petition || petition.id <= refusal.after)) {
      state = 'error';
      text = `${word(ACTION_WORDS, refusal.action)}: ${refusal.text}`;
    } else if (petition) {
      state = str(petition.state);
      const progress = PETITION_WORDS.get(state) || str(petition.text) || state;
      text = `${word(ACTION_WORDS, str(petition.action))}: ${progress}`;
      detail = str(petition.detail);
    }
    setData(shown, 'petitionState', state);
    setText(shown, text);
    const hover = visible(detail || text);
    if (shown.title !== hover) shown.title = hover;

    const busy = state === 'queued' || state === 'pending';
    for (const control of strip.querySelectorAll('button[data-action], select')) {
      const disabled = busy || !canAct || (control.dataset.action === 'handoff' && others.length === 0);
      if (control.disabled !== disabled) control.disabled = disabled;
    }
  }

  function render(state) {
    current = state;
    const files = state.files || {};
    const plansStatus = files.flightPlans || 'waiting';
    setData(document.body, 'flightPlans', plansStatus);
    for (const node of document.querySelectorAll('[data-file]')) {
      const status = files[node.dataset.file] || 'waiting';
      setData(node, 'status', status);
      setText(node.querySelector('b'), word(FILE_WORDS, status));
    }

    const me = isRecord(state.me) ? state.me : null;
    // Only the entries that are what a controller is: anything else is left out, the rest shown.
    const controllers = (Array.isArray(state.controllers) ? state.controllers : [])
      .filter((c) => isRecord(c) && typeof c.callsign === 'string');
    const own = controllers.find((c) => c.isMe === true);
    setText(byRole('position'), me ? `${str(me.callsign)} (${str(me.id)})` : 'no position published');
    setText(byRole('frequency'), own && typeof own.frequency === 'number' ? own.frequency.toFixed(3) : '');

    const list = byRole('controllers');
    const items = controllers.map((c) => {
      const li = element('li');
      li.dataset.controller = c.callsign;
      li.dataset.me = c.isMe === true ? 'true' : 'false';
      li.append(element('span', 'name cut', c.callsign));
      if (typeof c.frequency === 'number') li.append(element('span', 'freq', c.frequency.toFixed(3)));
      return li;
    });
    if (list.dataset.shown !== JSON.stringify(controllers)) {
      list.replaceChildren(...(items.length ? items : [element('li', 'empty', 'none')]));
      list.dataset.shown = JSON.stringify(controllers);
    }
    const others = controllers.filter((c) => c.isMe !== true).map((c) => c.callsign);

    const notice = byRole('notice');
    const problems = new Map(Object.entries(isRecord(state.problems) ? state.problems : {}));
    const problem = str(problems.get('flightPlans'));
    let message = NOTICES.get(plansStatus) || '';
    if (plansStatus === 'unreadable') message += problem ? ` (${problem}).` : '.';
    else if (plansStatus === 'stale' && problem) message = message.replace(' for a few seconds:', ` for a few seconds (${problem}):`);
    setText(notice, message);
    notice.hidden = message === '';

    const airport = me ? airportOf(me.callsign) : '';
    const records = (Array.isArray(state.flightPlans) ? state.flightPlans : [])
      .filter((r) => isRecord(r) && typeof r.callsign === 'string');
    // By off-block time, then callsign: a strip keeps its place while its record is rewritten.
    records.sort((a, b) => (Number(a.eobt) || 0) - (Number(b.eobt) || 0) ||
      (a.callsign < b.callsign ? -1 : a.callsign > b.callsign ? 1 : 0));
    const petitions = new Map(Object.entries(isRecord(state.petitions) ? state.petitions : {}));
    const words = Array.isArray(state.groundStates) ? state.groundStates : [];
    const canAct = plansStatus !== 'withdrawn';
    const bays = {
      departures: document.querySelector('[data-bay="departures"]'),
      arrivals: document.querySelector('[data-bay="arrivals"]'),
    };
    const wanted = { departures: [], arrivals: [] };
    const seen = new Set();
    for (const record of records) {
      if (seen.has(record.callsign)) continue;
      seen.add(record.callsign);
      const arrival = airport !== '' && record.arrival === airport && record.departure !== airport;
      let strip = strips.get(record.callsign);
      if (!strip) {
        strip = makeStrip(record.callsign);
        strips.set(record.callsign, strip);
      }
      updateStrip(strip, record, arrival, petitions.get(record.callsign), refusals.get(record.callsign),
        others, words, canAct);
      wanted[arrival ? 'arrivals' : 'departures'].push(strip);
    }
    for (const [callsign, strip] of strips) {
      if (!seen.has(callsign)) {
        strip.remove();
        strips.delete(callsign);
      }
    }
    for (const [name, bay] of Object.entries(bays)) {
      const holder = bay.querySelector('.strips');
      const list = wanted[name];
      const inPlace = list.length === holder.children.length &&
        list.every((strip, i) => holder.children[i] === strip);
      if (!inPlace) holder.replaceChildren(...(list.length ? list : [element('div', 'empty', 'no strips')]));
      setText(bay.querySelector('[data-role="count"]'), `(${list.length})`);
    }
    setText(byRole('exchange'), `Exchange directory: ${str(state.exchangeDir)}`);
  }

  async function ask(strip, action) {
    const callsign = strip.dataset.callsign;
    const body = new URLSearchParams({ action, callsign });
    if (action === 'handoff') body.set('controller', strip.querySelector('select[data-param="controller"]').value);
    if (action === 'set_ground_status') body.set('status', strip.querySelector('select[data-param="status"]').value);
    const petition = current && isRecord(current.petitions) &&
      Object.prototype.hasOwnProperty.call(current.petitions, callsign) ? current.petitions[callsign] : null;
    let problem = '';
    try {
      const answer = await fetch('/api/petition', { method: 'POST', body });
      if (!answer.ok) {
        const refusal = await answer.json().catch(() => ({}));
        problem = refusal.error || `refused (${answer.status})`;
      }
    } catch (error) {
      problem = 'the board is not answering';
    }
    if (problem) {
      refusals.set(callsign, { action, text: problem, after: petition ? petition.id : 0 });
    } else {
      refusals.delete(callsign);
    }
    if (current) render(current);
  }

  // The live stream, for as long as the page is open. The browser itself reconnects a stream
  // that broke; one that it gave up on (an answer such as 503) is opened again after a wait that
  // doubles up to half a minute, and starts again from a second once a stream is open.
  const FIRST_WAIT = 1000;
  const LONGEST_WAIT = 30000;
  let wait = FIRST_WAIT;
  function connect() {
    const events = new EventSource('/api/events');
    events.onopen = () => {
      wait = FIRST_WAIT;
      setData(document.body, 'link', 'live');
      setText(byRole('link'), 'connected');
    };
    events.onmessage = (event) => {
      let state;
      try {
        state = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      render(state);
    };
    events.onerror = () => {
      setData(document.body, 'link', 'lost');
      setText(byRole('link'), 'board not answering: retrying…');
      if (events.readyState === EventSource.CLOSED) {
        events.close();
        setTimeout(connect, wait);
        wait = Math.min(wait * 2, LONGEST_WAIT);
      }
    };
  }

  connect();
})();
